#include "viewer/app.h"

#include <cstdio>

#include "viewer/entry.h"

namespace lorvex {

namespace {

class Viewer final : public gui::Application {
public:
    explicit Viewer(AppState state) : state_(std::move(state)) {}
    void update() override {}

private:
    AppState state_;
};

}  // namespace

std::unique_ptr<gui::Application> app_new(const gui::CreationContext& /*context*/,
                                          const std::string& repo_path) {
    if (!repository_opens(repo_path)) {
        std::fprintf(stderr, "%s\n", not_a_repository_message(repo_path).c_str());
        return nullptr;
    }
    AppState state;
    state.repo_path = repo_path;
    return std::make_unique<Viewer>(std::move(state));
}

}  // namespace lorvex
