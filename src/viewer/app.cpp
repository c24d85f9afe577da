#include "viewer/app.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/shell/frame_pacing.h"
#include "gui/painters/imgui_painter.h"
#include "gui/widgets/ui.h"
#include "repository/commits.h"
#include "repository/diff.h"
#include "repository/git_handle.h"
#include "repository/lanes.h"
#include "viewer/commit_list.h"
#include "viewer/diff_panel.h"
#include "viewer/startup.h"
#include "viewer/frame_mark.h"
#include "viewer/repo_watcher.h"
#include "viewer/settings.h"
#include "viewer/toolbar.h"

namespace lorvex {

namespace {

class Viewer final : public gui::Application {
public:
    explicit Viewer(std::unique_ptr<AppState> state) : state_(std::move(state)) {}
    void update() override { app_update(*state_); }
    void save(SettingsStore& store) override { app_save(*state_, store); }
    double save_interval_seconds() const override { return AUTO_SAVE_INTERVAL; }

private:
    std::unique_ptr<AppState> state_;
};

// Search step: the next or previous match, wrapping at both ends.
void search_step(AppState& state, int delta) {
    if (state.search_matches.empty()) return;
    const auto count = static_cast<int64_t>(state.search_matches.size());
    int64_t cursor = (static_cast<int64_t>(state.search_cursor) + delta) % count;
    if (cursor < 0) cursor += count;
    state.search_cursor = static_cast<uint64_t>(cursor);
    const uint64_t row = state.search_matches[state.search_cursor];
    // A match can be stale after a load of more rows came back shorter.
    if (row >= state.rows.size()) return;
    select_row(state, row);
    if (RepositoryPtr repo = open_repository(state.repo_path)) reload_diff(state, repo.get());
    state.scroll_request = {row, ScrollMode::center};
}

// List step: the neighbouring row.
void list_step(AppState& state, int delta) {
    if (state.rows.empty()) return;
    const auto last = static_cast<int64_t>(state.rows.size()) - 1;
    uint64_t row = 0;
    if (state.selected_row) {
        const auto current = static_cast<int64_t>(*state.selected_row);
        const int64_t wanted = std::clamp<int64_t>(current + delta, 0, last);
        if (wanted == current) return;
        row = static_cast<uint64_t>(wanted);
    }
    select_row(state, row);
    if (RepositoryPtr repo = open_repository(state.repo_path)) reload_diff(state, repo.get());
    state.scroll_request = {row, ScrollMode::make_visible};
}

}  // namespace

void apply_theme(ImGuiStyle& style) {
    ImGuiStyle themed = style;
    gui::dark_scheme(themed);
    themed.Colors[ImGuiCol_TableRowBgAlt] = gui::to_imgui_vec4(COLOR_SURFACE);
    themed.Colors[ImGuiCol_FrameBg] = gui::to_imgui_vec4(COLOR_BASE);
    themed.Colors[ImGuiCol_ScrollbarBg] = gui::to_imgui_vec4(COLOR_BASE);
    themed.Colors[ImGuiCol_PopupBg] = gui::to_imgui_vec4(COLOR_BASE);
    themed.Colors[ImGuiCol_WindowBg] = gui::to_imgui_vec4(COLOR_BASE);
    themed.Colors[ImGuiCol_Text] = gui::to_imgui_vec4(COLOR_TEXT);
    // Text fields and check boxes are filled with the panels' own colour:
    // an outline keeps them visible, as the dark scheme's fields are.
    themed.FrameBorderSize = 1.0f;
    style = themed;
}

std::unique_ptr<AppState> build_app_state(const std::string& repo_path, const StoredSettings& stored) {
    RepositoryPtr repo = open_repository(repo_path);
    if (!repo) {
        std::fprintf(stderr, "%s\n", not_a_repository_message(repo_path).c_str());
        return nullptr;
    }
    auto state = std::make_unique<AppState>();
    state->repo_path = repo_path;
    state->rows = load_commits(repo.get(), INITIAL_ROW_LIMIT);
    state->graph.update(state->rows);
    state->diff_context = std::min(stored.diff_context.value_or(DEFAULT_CONTEXT_LINES), MAX_CONTEXT_LINES);
    state->diff_ignore_ws = stored.diff_ignore_ws.value_or(false);
    if (!state->rows.empty()) state->diff = load_diff(repo.get(), state->rows[0].id, diff_settings(*state));
    state->repo_changed = std::make_shared<std::atomic<bool>>(false);
    state->watcher = start_repo_watcher(repo.get(), state->repo_changed);
    state->diff_panel_height = stored.diff_panel_height.value_or(DEFAULT_DIFF_PANEL_HEIGHT);
    state->file_list_width = stored.file_list_width.value_or(DEFAULT_FILE_LIST_WIDTH);
    state->selected_row = 0;
    state->all_rows_loaded = state->rows.size() < INITIAL_ROW_LIMIT;
    return state;
}

std::unique_ptr<gui::Application> app_new(const gui::CreationContext& context,
                                          const std::string& repo_path) {
    apply_theme(ImGui::GetStyle());
    const StoredSettings stored =
        context.store != nullptr ? read_stored_settings(*context.store) : StoredSettings{};
    std::unique_ptr<AppState> state = build_app_state(repo_path, stored);
    if (!state) return nullptr;
    return std::make_unique<Viewer>(std::move(state));
}

int navigation_delta() {
    if (gui::command_held()) return 0;
    if (gui::key_pressed(gui::Key::down)) {
        gui::consume_key(gui::Key::down);
        return 1;
    }
    if (gui::key_pressed(gui::Key::up)) {
        gui::consume_key(gui::Key::up);
        return -1;
    }
    return 0;
}

void app_update(AppState& state) {
    const FrameMark before = frame_mark(state);

    // 1. A change on disk since the last frame.
    if (state.repo_changed->exchange(false)) {
        if (RepositoryPtr repo = open_repository(state.repo_path)) {
            reload_commits(state, repo.get(), std::nullopt);
            reload_diff(state, repo.get());
        }
    }

    // 2. Keyboard: typing goes to the search field; Up and Down step.
    const ImGuiID search_field = gui::fixed_id(SEARCH_FIELD_ID);
    bool search_focused = gui::has_focus(search_field);
    if (!search_focused && gui::typed_text_this_frame()) {
        gui::request_focus(search_field);
        search_focused = true;
    }
    // Tab and F6 move the focus forward through the search field, the
    // options popup's controls while it is open and the commit list;
    // Shift+Tab and Shift+F6 move it back.
    if (!gui::command_held() && (gui::key_pressed(gui::Key::tab) || gui::key_pressed(gui::Key::f6))) {
        gui::consume_key(gui::Key::tab);
        gui::consume_key(gui::Key::f6);
        gui::cancel_tabbing();
        gui::move_focus(gui::shift_held() ? -1 : 1);
    }
    if (int delta = navigation_delta(); delta != 0) {
        if (search_focused) search_step(state, delta);
        else list_step(state, delta);
    }

    // 3. Toolbar.
    gui::top_panel(TOOLBAR_PANEL_ID, TOOLBAR_HEIGHT, {8.0f, 2.0f},
                   [&] { show_toolbar_row(state, SEARCH_FIELD_ID); });

    // 4. Diff panel; its height is stored while its edge is dragged.
    // A stored height that is no number opens the panel at the default, and
    // one too small to show it (negative, zero, "-inf") at the least height;
    // the window's room bounds any other when it is used.
    const float stored_height = std::isnan(state.diff_panel_height) ? DEFAULT_DIFF_PANEL_HEIGHT
                                : state.diff_panel_height < 1.0f   ? MIN_DIFF_PANEL_HEIGHT
                                                                   : state.diff_panel_height;
    gui::ResizablePanel diff_size;
    diff_size.default_size = stored_height;
    diff_size.min_size = std::min(MIN_DIFF_PANEL_HEIGHT, stored_height);
    diff_size.keep_free = COMMIT_LIST_MIN_HEIGHT;
    gui::PanelResponse diff_panel =
        gui::bottom_panel(DIFF_PANEL_ID, diff_size, {4.0f, 0.0f}, [&] { show_diff_panel(state); });
    if (diff_panel.edge_dragged) state.diff_panel_height = diff_panel.height();

    // 5. Commit list.
    gui::central_panel({8.0f, 8.0f}, [&] { show_commit_list(state); });

    // What this frame changed shows in the next.
    if (next_frame_needed(before, state)) gui::request_next_frame();
}

}  // namespace lorvex
