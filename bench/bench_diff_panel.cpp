// Frame times of the diff panel alone, drawn into a window-less ImGui context
// (1200 x 800, the panel at its default height) on the two large commits of
// bench_diff: a patch of 100,000 changed lines and a commit of 2,000 files.
// Times are CPU time of the drawing thread, per frame.
//
//   bench_diff_panel [--texts] [FRAMES]      builds the fixtures under /tmp, removes them after
//   bench_diff_panel [--texts] DIR [FRAMES]  uses DIR/long-patch.git and DIR/many-files.git
//                                            (as `bench_diff make-fixtures` leaves them)
//
// --texts adds synthetic diffs that are hard on wrapping: a 20 MB line,
// 100,000 one-character lines, 10,000 tabs, bad bytes and emoji.

#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diff_fixtures.h"
#include "gui/widgets/ui.h"
#include "repository/diff.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"
#include "viewer/diff_panel.h"

namespace {

using namespace lorvex;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void print(const std::string& what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::printf("  %-34s n=%-4zu median %8.3f ms   p95 %8.3f ms   max %8.3f ms\n", what.c_str(), v.size(),
                v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back());
}

// The panel's frames on the diff that `state` holds; with `path`, also the
// first frame of another diff of the same commit.
void run(const std::string& name, std::unique_ptr<AppState> state, const std::string& path, int frames) {
    test::HeadlessUi ui(1200, 800);
    std::printf("%s: %zu lines, %zu files\n", name.c_str(), state->diff.lines.size(), state->diff.files.size());

    auto frame = [&] {
        const double start = cpu_ms();
        ui.frame([&] {
            gui::ResizablePanel size;
            size.default_size = state->diff_panel_height;
            size.min_size = std::min(MIN_DIFF_PANEL_HEIGHT, state->diff_panel_height);
            gui::bottom_panel(DIFF_PANEL_ID, size, {4.0f, 0.0f}, [&] { show_diff_panel(*state); });
        });
        return cpu_ms() - start;
    };
    auto series = [&](int n, auto before) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            before();
            v.push_back(frame());
        }
        return v;
    };
    const auto nothing = [] {};
    const auto wheel_down = [&] { ui.scroll_wheel(-1.0f); };

    ui.move_pointer(300, 700);  // over the diff text
    print("first frame", {frame()});
    for (int i = 0; i < 5; ++i) frame();
    print("idle at the top", series(frames, nothing));
    print("scrolling from the top", series(frames, wheel_down));

    state->diff_scroll_target = state->diff.lines.size() / 2;
    for (int i = 0; i < 3; ++i) frame();
    print("idle in the middle", series(frames, nothing));
    print("scrolling in the middle", series(frames, wheel_down));

    // The panel 100 points narrower and back: the text wraps at a new width.
    ImGuiIO& io = ImGui::GetIO();
    print("frame after a width change", series(10, [&] {
              io.DisplaySize.x = io.DisplaySize.x == 1200.0f ? 1100.0f : 1200.0f;
          }));
    io.DisplaySize.x = 1200.0f;
    for (int i = 0; i < 3; ++i) frame();

    if (path.empty()) return;
    // Another diff of the same commit (one more line of context), then back.
    std::vector<DiffView> diffs;
    {
        RepositoryPtr repo = open_repository(path);
        for (uint32_t context : {4u, 3u}) {
            DiffSettings settings;
            settings.context_lines = context;
            diffs.push_back(load_diff(repo.get(), state->rows[0].id, settings));
        }
    }
    std::vector<double> first;
    for (int i = 0; i < 10; ++i) {
        // Copied outside the timed frame, then moved in as a reload does.
        DiffView next = diffs[static_cast<size_t>(i) % 2];
        state->diff = std::move(next);
        first.push_back(frame());
        for (int j = 0; j < 2; ++j) frame();
    }
    print("first frame of a new diff", first);
}

std::unique_ptr<AppState> from_repository(const std::string& path) {
    auto state = build_app_state(path, {});
    if (!state) std::exit(1);
    state->watcher.reset();
    return state;
}

// A diff of the given lines, in a state without a repository.
std::unique_ptr<AppState> from_lines(std::vector<DiffLine> lines) {
    auto state = std::make_unique<AppState>();
    state->diff.lines = std::move(lines);
    return state;
}

// Texts that are hard on wrapping and measuring.
void run_texts(int frames) {
    std::string words;
    while (words.size() < 20'000'000) words += "lorem ipsum dolor sit amet, ";
    run("one line of 20 MB of words", from_lines({{words, DiffLineKind::added}}), {}, frames);
    run("one line of 20 MB without blanks",
        from_lines({{std::string(20'000'000, 'x'), DiffLineKind::added}}), {}, frames);
    run("100,000 one-character lines",
        from_lines(std::vector<DiffLine>(100'000, DiffLine{"+", DiffLineKind::added})), {}, frames);
    std::string tabs = "+";
    tabs.append(10'000, '\t');
    tabs += 'x';
    run("a line of 10,000 tabs", from_lines({{tabs, DiffLineKind::added}}), {}, frames);
    std::vector<DiffLine> odd;
    for (int i = 0; i < 50'000; ++i) {
        odd.push_back({"+bad \xff\xfe bytes " + std::to_string(i), DiffLineKind::added});
        odd.push_back({"-\xf0\x9f\x98\x80 above U+FFFF \xf0\x9d\x84\x9e " + std::to_string(i), DiffLineKind::removed});
    }
    run("100,000 lines of bad bytes and emoji", from_lines(std::move(odd)), {}, frames);
}

}  // namespace

int main(int argc, char** argv) {
    lorvex::ensure_libgit2();
    std::string dir;
    int frames = 300;
    int arg = 1;
    bool texts = false;
    if (argc > arg && std::string(argv[arg]) == "--texts") {
        texts = true;
        ++arg;
    }
    if (argc > arg && std::atoi(argv[arg]) == 0) dir = argv[arg++];
    if (argc > arg) frames = std::max(1, std::atoi(argv[arg]));
    const bool temporary = dir.empty();
    if (temporary) {
        const auto base = lorvex::bench::make_fixture_base();
        lorvex::bench::make_long_patch(base);
        lorvex::bench::make_many_files(base);
        dir = base.string();
    }
    run("100,000-line patch", from_repository(dir + "/long-patch.git"), dir + "/long-patch.git", frames);
    run("2,000 changed files", from_repository(dir + "/many-files.git"), dir + "/many-files.git", frames);
    if (texts) run_texts(frames);
    if (temporary) std::filesystem::remove_all(dir);
    return 0;
}
