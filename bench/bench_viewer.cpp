// Frame times of the viewer on a repository given by path, drawn into a
// window-less ImGui context: start-up, idle frames, scrolling through the
// list (with loading more rows), a click on a row and a keyboard step.
//
//   bench_viewer REPO [SCROLL_FRAMES] [--accessibility]
//
// With --accessibility the frames' trees are published on the desktop's
// accessibility bus, as the program does when it finds one.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/accessibility.h"
#include "platform/gui/accessibility_bus.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Stats {
    double median = 0, p95 = 0, max = 0;
};

Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

void print(const char* what, const std::vector<double>& times) {
    Stats s = stats(times);
    std::printf("%-36s n=%-5zu median %8.3f ms   p95 %8.3f ms   max %8.3f ms\n", what, times.size(),
                s.median, s.p95, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    bool accessibility = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--accessibility") {
            accessibility = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_viewer REPO [SCROLL_FRAMES] [--accessibility]\n");
        return 2;
    }
    if (accessibility) {
        lorvex::gui::start_accessibility_bus("lorvex");
        for (int i = 0; i < 500 && !lorvex::gui::access::publishing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!lorvex::gui::access::publishing()) {
            std::fprintf(stderr, "bench_viewer: no accessibility bus\n");
            return 1;
        }
        std::printf("publishing on the accessibility bus\n");
    }
    const std::string repo = argv[1];
    const int scroll_frames = argc > 2 ? std::stoi(argv[2]) : 2000;

    lorvex::test::HeadlessUi ui(1200, 800);
    auto start = Clock::now();
    auto state = lorvex::build_app_state(repo, {});
    if (!state) return 1;
    std::printf("start-up (200 rows, graph, first diff)  %8.3f ms\n", ms_since(start));
    auto frame = [&] {
        auto t = Clock::now();
        ui.frame([&] { lorvex::app_update(*state); });
        return ms_since(t);
    };

    std::vector<double> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(frame());
    print("idle frame", idle);

    auto click_rows = [&](const char* what) {
        std::vector<double> clicks;
        for (int i = 0; i < 20; ++i) {
            ui.click(600, 36 + 20 * (i % 10) + 10);
            frame();
            clicks.push_back(frame());  // the release frame handles the click
        }
        print(what, clicks);
    };
    click_rows("frame with a row click (start rows)");

    // Scroll with the wheel, five lines a frame, loading more rows on the way.
    std::vector<double> scrolling, loading;
    ui.move_pointer(600, 200);
    for (int i = 0; i < scroll_frames; ++i) {
        const size_t rows_before = state->rows.size();
        ui.scroll_wheel(-5.0f);
        double t = frame();
        (state->rows.size() != rows_before ? loading : scrolling).push_back(t);
    }
    print("scrolling frame", scrolling);
    print("scrolling frame that loads more", loading);
    std::printf("rows loaded after scrolling             %zu\n", state->rows.size());

    click_rows("frame with a row click (all rows)");

    std::vector<double> steps;
    for (int i = 0; i < 50; ++i) {
        ui.press(lorvex::test::HeadlessUi::Key::down);
        steps.push_back(frame());
    }
    print("frame with a Down step", steps);
    if (accessibility) lorvex::gui::stop_accessibility_bus();
    return 0;
}
