#pragma once

// Painting of one commit-list row: pseudo-row, selection, match and hover
// backgrounds, the row's share of the lane graph with its dot, the ref
// badges, the summary and the right-hand columns (short hash, author, date).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "viewer/theme.h"
#include "gui/painters/painter.h"
#include "repository/types.h"
#include "viewer/row_set.h"

namespace lorvex {

inline constexpr float ROW_HEIGHT = 20.0f;
inline constexpr float LANE_WIDTH = 12.0f;
inline constexpr float DOT_RADIUS = 3.5f;
inline constexpr float EDGE_WIDTH = 2.0f;
inline constexpr float EDGE_FACTOR_STRAIGHT = 0.5f;
inline constexpr float EDGE_FACTOR_CROSSING = 0.7f;
inline constexpr float EDGE_DOT_GAP = 1.0f;
inline constexpr float MATCH_BAR_WIDTH = 3.0f;
inline constexpr float BADGE_HEIGHT = 16.0f;
inline constexpr float BADGE_PADDING = 5.0f;
inline constexpr float BADGE_GAP = 4.0f;
inline constexpr float BADGE_CORNER_RADIUS = 4.0f;
inline constexpr float BADGE_FONT_SIZE = 11.0f;
inline constexpr uint8_t BADGE_FILL_ALPHA = 200;
inline constexpr uint8_t BADGE_FILL_FLOOR = 20;
inline constexpr float SUMMARY_FONT_SIZE = 13.0f;
inline constexpr float COLUMN_FONT_SIZE = 12.0f;
inline constexpr float TEXT_RISE = 7.0f;
inline constexpr size_t SHORT_HASH_LENGTH = 7;
inline constexpr float RIGHT_COLUMNS_GAP = 40.0f;
inline constexpr float COLUMN_GAP = 8.0f;
inline constexpr float SUMMARY_GAP = 12.0f;
inline constexpr float SUMMARY_MIN_WIDTH = 20.0f;

// Graph edges, dots and author names; drawn modulo 8.
inline constexpr std::array<Color32, 8> LANE_COLORS = {
    hex_rgb(0xcba6f7), hex_rgb(0x94e2d5), hex_rgb(0xf9e2af), hex_rgb(0xa6e3a1),
    hex_rgb(0xf5c2e7), hex_rgb(0x89b4fa), hex_rgb(0xfab387), hex_rgb(0x89dceb),
};
// Branch badges; the first eight are the lane colours.
inline constexpr std::array<Color32, 12> BADGE_COLORS = {
    hex_rgb(0xcba6f7), hex_rgb(0x94e2d5), hex_rgb(0xf9e2af), hex_rgb(0xa6e3a1),
    hex_rgb(0xf5c2e7), hex_rgb(0x89b4fa), hex_rgb(0xfab387), hex_rgb(0x89dceb),
    hex_rgb(0xb4befe), hex_rgb(0xf2cdcd), hex_rgb(0xf5e0dc), hex_rgb(0x94bbe9),
};

inline constexpr Color32 HEAD_BADGE_FILL = rgb(80, 40, 50);
inline constexpr Color32 TAG_BADGE_FILL = rgb(60, 55, 30);

// The translucent colours, premultiplied in linear light.
Color32 working_tree_tint();  // (243, 139, 168) at alpha 18
Color32 index_tint();         // (166, 227, 161) at alpha 18
Color32 selection_tint();     // COLOR_ACCENT at alpha 40
Color32 hover_tint();         // COLOR_ACCENT at alpha 12

// Edge colour of a colour number: the lane colour at opacity 0.5 for a
// straight edge, 0.7 for one that changes lane.
Color32 straight_edge_color(uint64_t color_number);
Color32 crossing_edge_color(uint64_t color_number);
// Fill of a branch badge drawn in BADGE_COLORS[index], premultiplied.
Color32 branch_badge_fill(size_t index);

// Hashes of a text's UTF-8 bytes (h = h * 37 + b and h = h * 31 + b,
// wrapping), picking a branch badge colour and an author colour.
uint32_t badge_color_hash(std::string_view text);
uint32_t author_color_hash(std::string_view text);

// The band of one row: the drawn block's left and right edges and the row's
// top; it is ROW_HEIGHT high.
struct RowBand {
    float left = 0;
    float right = 0;
    float top = 0;
};

// What the row painting reads from the application state and the pointer.
struct RowPaintContext {
    std::span<const CommitRow> rows;
    std::span<const GraphRow> graph;  // rows graph_first, graph_first + 1, ...
    uint64_t graph_first = 0;         // the row of graph[0]
    std::optional<uint64_t> selected_row;
    std::span<const uint64_t> search_matches;                 // ascending
    const RowSet* highlighted_rows = nullptr;  // null: empty
    bool block_hovered = false;          // the drawn block is hovered
    std::optional<gui::Vec2> pointer;    // pointer position, when known
};

// Paints row `row` in its band. Reads the context, changes nothing.
void paint_commit_row(gui::Painter& painter, uint64_t row, const RowBand& band,
                      float graph_column_width, const RowPaintContext& context);

}  // namespace lorvex
