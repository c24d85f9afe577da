#include "viewer/toolbar.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/clock.h"
#include "viewer/theme.h"
#include "gui/painters/imgui_painter.h"
#include "gui/widgets/ui.h"
#include "gui/widgets/widgets.h"
#include "viewer/commit_list.h"
#include "repository/git_handle.h"

namespace lorvex {

namespace {

// Re-reads the rows with the match's commit selected and centres it.
void jump_to_match(AppState& state, uint64_t match_row) {
    if (match_row >= state.rows.size()) return;  // a stale match after a shorter load
    RepositoryPtr repo = open_repository(state.repo_path);
    if (!repo) return;
    reload_commits(state, repo.get(), state.rows[match_row].id);
    reload_diff(state, repo.get());
    if (state.selected_row) state.scroll_request = {*state.selected_row, ScrollMode::center};
    else state.scroll_request = {};
}

// Tells one state of the search from the next for readers.
unsigned int search_serial(const AppState& state) {
    return static_cast<unsigned int>(std::hash<std::string>{}(state.search_query) ^
                                     (state.search_cursor * 0x9e3779b97f4a7c15ull));
}

void draw_search_bar(AppState& state, const char* search_field_id) {
    gui::label("\xf0\x9f\x94\x8d", gui::FontFamily::body, 14.0f, gui::to_imgui(COLOR_TEXT));
    ImGui::SameLine();
    float width = std::max(ImGui::GetContentRegionAvail().x - SEARCH_FIELD_RESERVE, SEARCH_FIELD_MIN_WIDTH);
    gui::TextFieldResponse field =
        gui::text_field(gui::fixed_id(search_field_id), state.search_query,
                        "Search SHA, author, message...", width, gui::FontFamily::monospace, 13.0f);
    // Escape leaves the field for the list, so that the arrows step rows.
    if (field.escaped) gui::request_focus(gui::fixed_id(COMMIT_LIST_FOCUS_ID));
    if (field.changed) {
        state.search_cursor = 0;
        update_search(state);
        if (!state.search_matches.empty()) jump_to_match(state, state.search_matches[0]);
    }
    if (field.enter_pressed && !state.search_matches.empty()) {
        state.search_cursor = (state.search_cursor + 1) % state.search_matches.size();
        jump_to_match(state, state.search_matches[state.search_cursor]);
    }
    if (!state.search_matches.empty()) {
        ImGui::SameLine();
        std::string counter = std::to_string(state.search_cursor + 1) + "/" +
                              std::to_string(state.search_matches.size());
        gui::label(counter, gui::FontFamily::body, 12.0f, gui::to_imgui(COLOR_DIM));
        // Readers hear the counter after each change of the text and each
        // step through the matches.
        gui::announce_last(search_serial(state));
    } else if (!state.search_query.empty()) {
        // Nothing is drawn; a reader is told.
        gui::announce_hidden("No matches", search_serial(state));
    }
    if (state.sha_copied_at) {
        float elapsed = static_cast<float>(monotonic_seconds() - *state.sha_copied_at);
        if (elapsed < SHA_COPIED_SECONDS) {
            ImGui::SameLine();
            gui::label("SHA copied!", gui::FontFamily::body, 12.0f, gui::to_imgui(COLOR_GREEN));
            gui::announce_last(static_cast<unsigned int>(std::hash<double>{}(*state.sha_copied_at)));
        } else {
            state.sha_copied_at.reset();
        }
    }
}

}  // namespace

void show_toolbar_row(AppState& state, const char* search_field_id) {
    // One row, its items centred on the panel's middle line.
    ImGui::AlignTextToFramePadding();
    draw_search_bar(state, search_field_id);
}

}  // namespace lorvex
