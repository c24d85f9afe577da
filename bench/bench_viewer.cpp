// Frame times of the viewer on a repository given by path, drawn into a
// window-less ImGui context, with resident memory from /proc.
//
//   bench_viewer REPO [[frames] SCROLL_FRAMES] [--accessibility]
//       start-up, idle frames, scrolling with the wheel (loading more on the
//       way), a click and a Down step
//   bench_viewer REPO interact [HELD...]          (default 200 50000)
//       with HELD rows loaded: a row click, a search edit with matches,
//       Enter, Up/Down in the list and among the matches, a diff option change
//   bench_viewer REPO load-more [HELD...]         (default 5000 50000)
//       the frame that loads 500 more rows, never read before, with HELD
//       (up to HELD + 6,000) rows held, beside the read alone and the
//       viewer's own step
//   bench_viewer REPO memory [ROWS]               (default 50000)
//       resident memory after scrolling until ROWS rows are loaded
//   bench_viewer REPO layout [ROWS [RUNS]]        (default 50000 3)
//       the lane layout of ROWS rows from scratch: time and peak memory
//
// QUERY (environment LORVEX_BENCH_QUERY, default "developer 1") is typed one
// character at a time for the search edits; every prefix of it should match.
//
// With --accessibility the frames' trees are published on the desktop's
// accessibility bus, as the program does when it finds one.

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/accessibility/accessibility.h"
#include "gui/accessibility/accessibility_bus.h"
#include "gui/text/fonts.h"
#include "gui/widgets/ui.h"
#include "repository/commits.h"
#include "repository/git_handle.h"
#include "repository/lanes.h"
#include "support/gui/headless_ui.h"
#include "support/gui/options_popup.h"
#include "viewer/app.h"
#include "viewer/diff_panel.h"

namespace {

using Clock = std::chrono::steady_clock;
using lorvex::test::HeadlessUi;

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

void print(const std::string& what, const std::vector<double>& times) {
    Stats s = stats(times);
    std::printf("%-52s n=%-5zu median %9.3f ms   p95 %9.3f ms   max %9.3f ms\n", what.c_str(), times.size(),
                s.median, s.p95, s.max);
    std::fflush(stdout);
}

// VmRSS or VmHWM of this process in MB.
double proc_status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::string(field).size() + 1) / 1024.0;
    }
    return 0;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void print_memory(const std::string& when) {
    std::printf("%-52s resident %8.1f MB   peak %8.1f MB\n", when.c_str(), proc_status_mb("VmRSS:"),
                proc_status_mb("VmHWM:"));
    std::fflush(stdout);
}

// Re-reads `limit` rows into `rows` as the viewer does: in place where the
// reader can take over the rows held, else into a new list that replaces them.
// Returns the time of the read and of the replacement.
template <class Rows>
std::pair<double, double> reread(git_repository* repo, uint64_t limit, Rows& rows) {
    auto t = Clock::now();
    if constexpr (requires { load_commits_into(repo, limit, rows); }) {
        load_commits_into(repo, limit, rows);
        return {ms_since(t), 0.0};
    } else {
        Rows again = lorvex::load_commits(repo, limit);
        const double read = ms_since(t);
        t = Clock::now();
        rows = std::move(again);
        return {read, ms_since(t)};
    }
}

// The lane layout of the new `rows`, as a load or a reload makes it.
template <class Graph>
void relayout(Graph& graph, const std::vector<lorvex::CommitRow>& rows) {
    if constexpr (requires { graph.update(rows); }) graph.update(rows);
    else graph = lorvex::layout_graph(rows);
}

template <class Graph>
uint64_t most_lanes(const Graph& graph) {
    if constexpr (requires { graph.max_lane_count(); }) {
        return graph.max_lane_count();
    } else {
        uint64_t lanes = 0;
        for (const lorvex::GraphRow& row : graph) lanes = std::max(lanes, row.lane_count);
        return lanes;
    }
}

template <class Graph>
void print_kept_rows(const Graph& graph) {
    if constexpr (requires { graph.kept_rows(); })
        std::printf("%-52s %9llu\n", "  rows whose layout was kept", static_cast<unsigned long long>(graph.kept_rows()));
}

// The layout the state holds, built from scratch for `rows`.
template <class Graph>
void lay_out(Graph& graph, const std::vector<lorvex::CommitRow>& rows) {
    if constexpr (requires { graph.update(rows); }) {
        graph = Graph{};
        graph.update(rows);
    } else {
        graph = lorvex::layout_graph(rows);
    }
}

struct Bench {
    std::string repo_path;
    HeadlessUi ui{1200, 800};
    std::unique_ptr<lorvex::AppState> state;

    bool start() {
        auto t = Clock::now();
        state = lorvex::build_app_state(repo_path, {});
        if (!state) return false;
        state->watcher.reset();  // nothing changes the repository meanwhile
        std::printf("%-52s %9.3f ms\n", "start-up (200 rows, graph, first diff)", ms_since(t));
        return true;
    }

    // Presses a key for the next frame; a drawn frame first lets the toolkit
    // see the release of the previous press.
    void press(HeadlessUi::Key key) {
        frame();
        ui.press(key);
    }

    double frame() {
        auto t = Clock::now();
        ui.frame([&] { lorvex::app_update(*state); });
        return ms_since(t);
    }
    void settle(int frames = 3) {
        for (int i = 0; i < frames; ++i) frame();
    }

    // Re-reads `held` rows as a reload would, the list scrolled to the top.
    void hold_rows(uint64_t held) {
        state->scroll_request = {0, lorvex::ScrollMode::make_visible};
        settle(5);
        lorvex::RepositoryPtr repo = lorvex::open_repository(repo_path);
        state->rows.resize(held);  // the reload asks for as many rows as are held
        state->selected_row = 0;
        lorvex::reload_commits(*state, repo.get(), std::nullopt);
        lorvex::reload_diff(*state, repo.get());
        state->scroll_request = {0, lorvex::ScrollMode::make_visible};
        settle(30);
    }

    // Scrolls to the end of the list until at least `rows` rows are loaded.
    void scroll_until(uint64_t rows) {
        while (state->rows.size() < rows && !state->all_rows_loaded) {
            state->scroll_request = {state->rows.size() - 1, lorvex::ScrollMode::make_visible};
            frame();
            frame();
        }
    }

    std::string rows_name() const { return " [" + std::to_string(state->rows.size()) + " rows]"; }

    void interact(uint64_t held) {
        hold_rows(held);
        const std::string rows = rows_name();
        // A click, a search edit and Enter re-read the rows: the read alone,
        // into a copy of the rows held.
        std::vector<double> reads;
        for (int i = 0; i < 7; ++i) {
            lorvex::RepositoryPtr repo = lorvex::open_repository(repo_path);
            std::vector<lorvex::CommitRow> copy = state->rows;
            reads.push_back(reread(repo.get(), std::max<uint64_t>(state->rows.size(), 200), copy).first);
        }
        print("load_commits alone (the re-read)" + rows, reads);
        std::vector<double> clicks;
        for (int i = 0; i < 15; ++i) {
            ui.click(600, 36 + 20 * (i % 10) + 10);
            frame();
            clicks.push_back(frame());  // the release frame handles the click
        }
        print("row click" + rows, clicks);
        {
            // A click's re-read step by step, outside a frame: the read, then
            // the viewer's own work (rows replaced, lane layout, search,
            // selection, diff).
            std::vector<double> reading, replacing, laying, searching, selecting, diffing;
            for (int i = 0; i < 9; ++i) {
                lorvex::RepositoryPtr repo = lorvex::open_repository(repo_path);
                const git_oid id = state->rows[static_cast<size_t>(i) % state->rows.size()].id;
                const auto [read, replaced] =
                    reread(repo.get(), std::max<uint64_t>(state->rows.size(), 200), state->rows);
                reading.push_back(read);
                replacing.push_back(replaced);
                auto t = Clock::now();
                relayout(state->graph, state->rows);
                laying.push_back(ms_since(t));
                t = Clock::now();
                lorvex::update_search(*state);
                searching.push_back(ms_since(t));
                t = Clock::now();
                for (uint64_t r = 0; r < state->rows.size(); ++r) {
                    if (lorvex::oid_equal(state->rows[r].id, id)) {
                        lorvex::select_row(*state, r);
                        break;
                    }
                }
                selecting.push_back(ms_since(t));
                t = Clock::now();
                lorvex::reload_diff(*state, repo.get());
                diffing.push_back(ms_since(t));
            }
            print("  click's load_commits" + rows, reading);
            print("  click's rows replaced (old ones freed)" + rows, replacing);
            print("  click's lane layout" + rows, laying);
            print("  click's search update" + rows, searching);
            print("  click's selection" + rows, selecting);
            print("  click's diff" + rows, diffing);
        }

        std::vector<double> steps;
        for (int i = 0; i < 30; ++i) {
            press(i % 2 ? HeadlessUi::Key::up : HeadlessUi::Key::down);
            steps.push_back(frame());
        }
        print("Up/Down in the list" + rows, steps);

        const char* env = std::getenv("LORVEX_BENCH_QUERY");
        const std::string query = env != nullptr && *env != 0 ? env : "developer 1";
        std::vector<double> edits;
        for (int round = 0; round < 2; ++round) {
            for (char c : query) {
                ui.type(std::string(1, c));
                double t = frame();
                if (!state->search_matches.empty()) edits.push_back(t);
            }
            for (size_t i = 1; i < query.size(); ++i) {
                press(HeadlessUi::Key::backspace);
                double t = frame();
                if (!state->search_matches.empty()) edits.push_back(t);
            }
            for (size_t i = 1; i < query.size(); ++i) {
                ui.type(std::string(1, query[i]));
                double t = frame();
                if (!state->search_matches.empty()) edits.push_back(t);
            }
            press(HeadlessUi::Key::backspace);
            for (size_t i = 0; i < query.size(); ++i) {
                frame();
                press(HeadlessUi::Key::backspace);
            }
            frame();
        }
        print("search edit with matches" + rows, edits);
        if (edits.empty()) std::printf("  (no edit had matches: set LORVEX_BENCH_QUERY)\n");

        ui.type(query);
        frame();
        std::vector<double> enters, match_steps;
        for (int i = 0; i < 15; ++i) {
            press(HeadlessUi::Key::enter);
            enters.push_back(frame());
        }
        print("Enter to the next match" + rows, enters);
        for (int i = 0; i < 30; ++i) {
            press(i % 2 ? HeadlessUi::Key::up : HeadlessUi::Key::down);
            match_steps.push_back(frame());
        }
        print("Up/Down among the matches" + rows, match_steps);
        {
            // Its parts: the highlight set, and the diff.
            std::vector<double> selects, diffs;
            lorvex::RepositoryPtr repo = lorvex::open_repository(repo_path);
            for (size_t i = 0; i < state->search_matches.size() && i < 30; ++i) {
                auto t = Clock::now();
                lorvex::select_row(*state, state->search_matches[i]);
                selects.push_back(ms_since(t));
                t = Clock::now();
                lorvex::reload_diff(*state, repo.get());
                diffs.push_back(ms_since(t));
            }
            print("  of which select_row" + rows, selects);
            print("  of which reload_diff" + rows, diffs);
        }
        for (size_t i = 0; i <= query.size(); ++i) {
            press(HeadlessUi::Key::backspace);
            frame();
        }

        // The options popup over the diff panel's top band; + then -.
        const float panel_top = 800.0f - state->diff_panel_height;
        ui.move_pointer(600, panel_top + 20);
        settle();
        std::vector<double> options;
        for (int i = 0; i < 16 && state->options_popup_rect; ++i) {
            const lorvex::test::OptionsRow row =
                lorvex::test::options_row(*state->options_popup_rect, state->diff_context);
            const uint32_t before = state->diff_context;
            const lorvex::gui::Vec2 target = i % 2 == 0 ? row.plus : row.minus;
            ui.click(target.x, target.y);
            frame();
            double t = frame();
            if (state->diff_context != before) options.push_back(t);
        }
        print("diff option change" + rows, options);
        ui.move_pointer(600, 200);
        settle();
    }

    void load_more(uint64_t held) {
        // Every load reads 500 commits that no earlier load of this process
        // read, as scrolling down does: each round starts 1,000 rows further.
        std::vector<double> frames, loads, layouts, replacing;
        for (int i = 0; i < 7; ++i) {
            const uint64_t base = held + 1000 * static_cast<uint64_t>(i);
            hold_rows(base);
            uint64_t before = state->rows.size();
            state->scroll_request = {before - 1, lorvex::ScrollMode::make_visible};
            for (int f = 0; f < 10 && state->rows.size() == before; ++f) {
                double t = frame();
                if (state->rows.size() != before) frames.push_back(t);
            }
            // The same kind of load step by step, on the next 500: the read,
            // then what the viewer does with the rows (lane layout).
            hold_rows(base + 500);
            before = state->rows.size();
            lorvex::RepositoryPtr repo = lorvex::open_repository(repo_path);
            const auto [read, replaced] = reread(repo.get(), before + 500, state->rows);
            loads.push_back(read);
            state->all_rows_loaded = state->rows.size() <= before;
            auto t = Clock::now();
            relayout(state->graph, state->rows);
            layouts.push_back(ms_since(t) + replaced);
            replacing.push_back(replaced);
        }
        const std::string rows = " [" + std::to_string(held) + "+ held, new 500]";
        print("frame that loads 500 more" + rows, frames);
        print("  of which load_commits alone" + rows, loads);
        print("  of which the viewer's step (rows, lane layout)" + rows, layouts);
        print("    of which replacing the rows" + rows, replacing);
        std::printf("%-52s %9.3f ms\n", ("  the viewer's part (difference of medians)" + rows).c_str(),
                    stats(frames).median - stats(loads).median);
    }
};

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
        std::fprintf(stderr, "usage: bench_viewer REPO [frames|interact|load-more|memory|layout] [N...] [--accessibility]\n");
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
    Bench bench;
    bench.repo_path = argv[1];
    std::string mode = argc > 2 ? argv[2] : "frames";
    std::vector<uint64_t> numbers;
    for (int i = 3; i < argc; ++i) numbers.push_back(std::stoull(argv[i]));
    if (!mode.empty() && std::isdigit(static_cast<unsigned char>(mode[0]))) {
        numbers.insert(numbers.begin(), std::stoull(mode));  // bench_viewer REPO FRAMES
        mode = "frames";
    }

    if (mode == "layout") {
        const uint64_t count = numbers.empty() ? 50000 : numbers[0];
        std::vector<lorvex::CommitRow> rows;
        {
            lorvex::RepositoryPtr repo = lorvex::open_repository(bench.repo_path);
            if (!repo) return 1;
            rows = lorvex::load_commits(repo.get(), count);
        }
        std::vector<double> times, peaks;
        const int layout_runs = numbers.size() > 1 ? static_cast<int>(numbers[1]) : 3;
        for (int i = 0; i < layout_runs; ++i) {
            lorvex::AppState scratch;
            const double before = proc_status_mb("VmRSS:");
            reset_peak_memory();
            auto t = Clock::now();
            lay_out(scratch.graph, rows);
            times.push_back(ms_since(t));
            peaks.push_back(proc_status_mb("VmHWM:") - before);
        }
        print("layout of " + std::to_string(rows.size()) + " rows from scratch", times);
        lorvex::AppState scratch;
        lay_out(scratch.graph, rows);
        {
            // 500 rows more, as a load of more rows lays them out.
            std::vector<lorvex::CommitRow> more;
            {
                lorvex::RepositoryPtr repo = lorvex::open_repository(bench.repo_path);
                more = lorvex::load_commits(repo.get(), count + 500);
            }
            std::vector<double> appended;
            for (int i = 0; i < layout_runs; ++i) {
                lorvex::AppState held;
                lay_out(held.graph, rows);
                auto t = Clock::now();
                relayout(held.graph, more);
                appended.push_back(ms_since(t));
                if (i == 0) print_kept_rows(held.graph);
            }
            print("layout of 500 rows more, " + std::to_string(rows.size()) + " laid out", appended);
        }
        std::printf("%-52s %9llu\n", "  most lanes in a row", static_cast<unsigned long long>(most_lanes(scratch.graph)));
        std::printf("%-52s %9.1f MB (median of %zu)\n", "  peak memory above the rows", stats(peaks).median,
                    peaks.size());
        return 0;
    }

    if (!bench.start()) return 1;
    print_memory("after start-up");

    if (mode == "interact") {
        if (numbers.empty()) numbers = {200, 50000};
        for (uint64_t held : numbers) bench.interact(held);
    } else if (mode == "load-more") {
        if (numbers.empty()) numbers = {5000, 50000};
        for (uint64_t held : numbers) bench.load_more(held);
    } else if (mode == "memory") {
        const uint64_t rows = numbers.empty() ? 50000 : numbers[0];
        auto t = Clock::now();
        bench.scroll_until(rows);
        std::printf("%-52s %9.3f s\n", ("scrolled to " + std::to_string(bench.state->rows.size()) + " rows").c_str(),
                    ms_since(t) / 1000);
        bench.settle(10);
        print_memory("with " + std::to_string(bench.state->rows.size()) + " rows loaded");
    } else {
        const int scroll_frames = numbers.empty() ? 2000 : static_cast<int>(numbers[0]);
        std::vector<double> idle;
        for (int i = 0; i < 200; ++i) idle.push_back(bench.frame());
        print("idle frame", idle);
        std::vector<double> scrolling, loading;
        bench.ui.move_pointer(600, 200);
        for (int i = 0; i < scroll_frames; ++i) {
            const size_t rows_before = bench.state->rows.size();
            bench.ui.scroll_wheel(-5.0f);
            double t = bench.frame();
            (bench.state->rows.size() != rows_before ? loading : scrolling).push_back(t);
        }
        print("scrolling frame", scrolling);
        print("scrolling frame that loads more", loading);
        print_memory("after scrolling to " + std::to_string(bench.state->rows.size()) + " rows");
        std::vector<double> steps;
        for (int i = 0; i < 50; ++i) {
            bench.press(HeadlessUi::Key::down);
            steps.push_back(bench.frame());
        }
        print("frame with a Down step", steps);
    }
    if (accessibility) lorvex::gui::stop_accessibility_bus();
    return 0;
}
