/*
 * Takes a cheap snapshot of the state fields a frame can change, then compares the snapshot from
 * before a frame with the state after it to decide on another frame. Vectors are captured by data
 * pointer and size rather than contents, so a vector that was resized or reallocated reads as
 * changed without any of its elements being copied.
 */
#include "viewer/frame_mark.h"

#include <bit>

namespace lorvex {

FrameMark frame_mark(const AppState& state) {
    FrameMark m;
    m.rows = state.rows.data();
    m.row_count = state.rows.size();
    m.graph_generation = state.graph.generation();
    m.graph_count = state.graph.size();
    m.selected_row = state.selected_row;
    m.highlighted = state.highlighted_rows.size();
    m.diff_lines = state.diff.lines.data();
    m.diff_line_count = state.diff.lines.size();
    m.diff_files = state.diff.files.data();
    m.diff_file_count = state.diff.files.size();
    m.diff_scroll_target = state.diff_scroll_target;
    m.search_query = state.search_query;
    m.search_matches = state.search_matches.data();
    m.search_match_count = state.search_matches.size();
    m.search_cursor = state.search_cursor;
    m.sha_copied = state.sha_copied_at.has_value();
    m.all_rows_loaded = state.all_rows_loaded;
    // The floats are compared by their bits: a stored NaN matches itself, while 0 and -0 differ.
    m.diff_panel_height_bits = std::bit_cast<uint32_t>(state.diff_panel_height);
    m.file_list_width_bits = std::bit_cast<uint32_t>(state.file_list_width);
    m.diff_context = state.diff_context;
    m.diff_ignore_ws = state.diff_ignore_ws;
    m.options_popup_open = state.options_popup_rect.has_value();
    return m;
}

bool next_frame_needed(const FrameMark& before, const AppState& after) {
    // A pending scroll request asks for another frame even when nothing else changed.
    return after.scroll_request.mode != ScrollMode::none || !(frame_mark(after) == before);
}

}  // namespace lorvex
