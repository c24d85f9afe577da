#pragma once

// The commit list: a virtual list that draws only the rows in view, turns a
// click into a copy of the row's id and a re-read, carries out scroll
// requests and loads more rows near its end.

#include <cstdint>

#include "viewer/app_state.h"

namespace lorvex {

inline constexpr uint64_t MAX_GRAPH_LANES = 20;
inline constexpr float GRAPH_PADDING = 8.0f;
inline constexpr uint64_t OVERSCAN_ROWS = 2;
inline constexpr uint64_t LOAD_MORE_THRESHOLD = 50;
inline constexpr uint64_t LOAD_MORE_ROWS = 500;

// min(lanes, MAX_GRAPH_LANES) * LANE_WIDTH + GRAPH_PADDING; one lane when
// the graph is empty.
float graph_column_width(const GraphLayout& graph);

// The drawn range of rows: first up to end (exclusive).
struct VisibleRange {
    uint64_t first = 0;
    uint64_t end = 0;
};
VisibleRange visible_range(float clip_top, float content_top, float available_height,
                           uint64_t row_count);

// The fixed identity under which the list's drawn block takes a focus
// request (gui::request_focus).
inline constexpr const char* COMMIT_LIST_FOCUS_ID = "lorvex.commit_list";

// What readers hear for the selected row: its summary, author and short id.
std::string selected_row_announcement(const CommitRow& row);

// The body of the central panel.
void show_commit_list(AppState& state);

}  // namespace lorvex
