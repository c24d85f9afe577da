// lorvex: a read-only viewer of one local git repository's history.

#include <cstdio>
#include <optional>
#include <string>

#include "gui/shell/framework.h"
#include "viewer/app.h"
#include "viewer/startup.h"

// Opens the repository named by the first argument, or the current directory when none is given,
// and checks that it opens and yields a title name; either failure prints the not-a-repository
// message and exits 1. It then runs the native window with the app that app_new builds on that
// path. The exit status is 0 only when the window closed normally; a failed start gives 1, and a
// run error prints its description and also gives 1.
int main(int argc, char** argv) {
    using namespace lorvex;
    const std::string repo_path = argc > 1 ? argv[1] : ".";

    if (!repository_opens(repo_path)) {
        std::fprintf(stderr, "%s\n", not_a_repository_message(repo_path).c_str());
        return 1;
    }
    std::optional<std::string> name = read_title_name(repo_path);
    if (!name) {
        std::fprintf(stderr, "%s\n", not_a_repository_message(repo_path).c_str());
        return 1;
    }

    gui::WindowOptions options;
    options.title = window_title(*name);
    options.app_id = APP_ID;
    options.inner_width = WINDOW_WIDTH;
    options.inner_height = WINDOW_HEIGHT;

    gui::RunOutcome outcome = gui::run_native(
        APP_NAME, options,
        [&](const gui::CreationContext& context) { return app_new(context, repo_path); });
    switch (outcome.kind) {
        case gui::RunOutcome::Kind::closed:
            return 0;
        case gui::RunOutcome::Kind::startup_failed:
            return 1;
        case gui::RunOutcome::Kind::error:
            std::fprintf(stderr, "Error: %s\n", outcome.description.c_str());
            return 1;
    }
    return 1;
}
