#pragma once

// What a frame's work may have changed in the state. A frame that changed
// it, or left a scroll for the list, asks for another frame: a click's new
// diff and its centring show only in the frames after it.

#include <cstdint>
#include <optional>
#include <string>

#include "viewer/app_state.h"

namespace lorvex {

struct FrameMark {
    const void* rows = nullptr;
    size_t row_count = 0;
    uint64_t graph_generation = 0;
    size_t graph_count = 0;
    std::optional<uint64_t> selected_row;
    size_t highlighted = 0;
    const void* diff_lines = nullptr;
    size_t diff_line_count = 0;
    const void* diff_files = nullptr;
    size_t diff_file_count = 0;
    std::optional<uint64_t> diff_scroll_target;
    std::string search_query;
    const void* search_matches = nullptr;
    size_t search_match_count = 0;
    uint64_t search_cursor = 0;
    bool sha_copied = false;
    bool all_rows_loaded = false;
    uint32_t diff_panel_height_bits = 0;  // bit for bit: a stored NaN equals itself
    uint32_t file_list_width_bits = 0;
    uint32_t diff_context = 0;
    bool diff_ignore_ws = false;
    bool options_popup_open = false;
    bool operator==(const FrameMark&) const = default;
};

FrameMark frame_mark(const AppState& state);

// After a frame: another frame is due when the state differs from `before`
// or a scroll request waits for the list.
bool next_frame_needed(const FrameMark& before, const AppState& after);

}  // namespace lorvex
