/*
 * Paints one commit row of the history list in layers. First come the backgrounds, then the lane
 * graph when the context holds the row's layout, then the ref badges. The summary follows, clipped
 * before the right-hand columns, and then the hash, author and date. Derived colours are built
 * once into function-local statics on first use: the edge colours at two opacities and the
 * quartered badge fills. Branch badge and author colours are picked by small multiplicative hashes
 * of the text, so a given name always gets the same colour. The right columns are measured before
 * the summary, because the summary's clip ends where the hash begins.
 */
#include "viewer/row_painting.h"

#include <algorithm>
#include <string>

#include "base/date_format.h"
#include "base/hex.h"

namespace lorvex {

namespace {

using gui::FontFamily;
using gui::Rect;
using gui::Vec2;

struct EdgeColors {
    std::array<Color32, 8> straight;
    std::array<Color32, 8> crossing;
};

const EdgeColors& edge_colors() {
    // The table is built once on first call. Straight and crossing edges take each lane colour at
    // different opacity factors, and callers index it modulo 8.
    static const EdgeColors colors = [] {
        EdgeColors c;
        for (size_t i = 0; i < LANE_COLORS.size(); ++i) {
            c.straight[i] = at_opacity(LANE_COLORS[i], EDGE_FACTOR_STRAIGHT);
            c.crossing[i] = at_opacity(LANE_COLORS[i], EDGE_FACTOR_CROSSING);
        }
        return c;
    }();
    return colors;
}

const std::array<Color32, 12>& branch_badge_fills() {
    static const std::array<Color32, 12> fills = [] {
        std::array<Color32, 12> f;
        for (size_t i = 0; i < BADGE_COLORS.size(); ++i) {
            const Color32 c = BADGE_COLORS[i];
            // Each channel is quartered, with a floor: 200 gives 50, and a quarter below
            // BADGE_FILL_FLOOR is raised to it.
            auto quarter = [](uint8_t v) {
                return std::max<uint8_t>(static_cast<uint8_t>(v / 4), BADGE_FILL_FLOOR);
            };
            f[i] = premultiplied(quarter(c.r), quarter(c.g), quarter(c.b), BADGE_FILL_ALPHA);
        }
        return f;
    }();
    return fills;
}

// The working tree and index rows carry these fixed ids and get no hash column.
bool is_pseudo(const git_oid& id) {
    return oid_equal(id, WORKING_TREE_ID) || oid_equal(id, INDEX_ID);
}

std::string short_hash(const git_oid& id) {
    return to_hex({id.id, GIT_OID_SHA1_SIZE}, SHORT_HASH_LENGTH);
}

// This is the centre of lane `lane`: lane 2 sits at left + 2.5 · LANE_WIDTH.
float lane_x(float left, uint64_t lane) {
    return left + static_cast<float>(lane) * LANE_WIDTH + LANE_WIDTH / 2.0f;
}

// Empty texts take part in the layout with width 0 but are not painted.
void paint_text(gui::Painter& painter, Vec2 at, std::string_view text, float size, Color32 color) {
    if (!text.empty()) painter.text(at, text, FontFamily::monospace, size, color);
}

// The lane layout of `row`, when the context holds it.
const GraphRow* graph_row_of(const RowPaintContext& context, uint64_t row) {
    // The lower bound is tested first, so row − graph_first cannot wrap. The graph holds only a
    // window of rows starting at graph_first.
    if (row < context.graph_first || row - context.graph_first >= context.graph.size()) return nullptr;
    return &context.graph[row - context.graph_first];
}

void paint_graph(gui::Painter& painter, uint64_t row, const RowBand& band, float cy, float bottom,
                 const RowPaintContext& context) {
    // The caller only calls this after graph_row_of found the row, so the pointer is non-null.
    const GraphRow& graph_row = *graph_row_of(context, row);
    const uint64_t dot_lane = graph_row.lane;

    bool lane_continues_from_above = false;
    // The segment above the dot is drawn only when some edge of the row above ends in the dot's
    // lane. Otherwise the lane starts at this dot.
    if (const GraphRow* above = row > 0 ? graph_row_of(context, row - 1) : nullptr) {
        for (const GraphEdge& e : above->edges) {
            if (e.to_lane == dot_lane) {
                lane_continues_from_above = true;
                break;
            }
        }
    }

    for (const GraphEdge& e : graph_row.edges) {
        const bool straight = e.from_lane == e.to_lane;
        const Color32 color = straight ? edge_colors().straight[e.color % 8]
                                       : edge_colors().crossing[e.color % 8];
        const float x_from = lane_x(band.left, e.from_lane);
        const float x_to = lane_x(band.left, e.to_lane);
        // There are four cases. A straight lane through the dot is split around the circle. An
        // edge leaving the dot runs from its centre to the bottom. An edge entering the dot runs
        // from the top to its centre. Any other edge crosses the whole band.
        if (straight && e.from_lane == dot_lane) {
            // A lane through the dot stops short of its circle.
            painter.line({x_from, cy + DOT_RADIUS + EDGE_DOT_GAP}, {x_from, bottom}, color,
                         EDGE_WIDTH);
            if (lane_continues_from_above) {
                painter.line({x_from, band.top}, {x_from, cy - DOT_RADIUS - EDGE_DOT_GAP}, color,
                             EDGE_WIDTH);
            }
        } else if (e.from_lane == dot_lane) {
            painter.line({x_from, cy}, {x_to, bottom}, color, EDGE_WIDTH);
        } else if (e.to_lane == dot_lane) {
            painter.line({x_from, band.top}, {x_to, cy}, color, EDGE_WIDTH);
        } else {
            painter.line({x_from, band.top}, {x_to, bottom}, color, EDGE_WIDTH);
        }
    }

    // The dot is painted after the edges, so it covers their ends.
    painter.fill_circle({lane_x(band.left, dot_lane), cy}, DOT_RADIUS,
                        LANE_COLORS[graph_row.color % 8]);
}

}  // namespace

// The tint colours are fixed, with low alpha, built once and painted over the whole band.
Color32 working_tree_tint() {
    static const Color32 c = premultiplied(243, 139, 168, 18);
    return c;
}
Color32 index_tint() {
    static const Color32 c = premultiplied(166, 227, 161, 18);
    return c;
}
Color32 selection_tint() {
    static const Color32 c = premultiplied(COLOR_ACCENT, 40);
    return c;
}
Color32 hover_tint() {
    static const Color32 c = premultiplied(COLOR_ACCENT, 12);
    return c;
}

Color32 straight_edge_color(uint64_t color_number) {
    return edge_colors().straight[color_number % 8];
}
Color32 crossing_edge_color(uint64_t color_number) {
    return edge_colors().crossing[color_number % 8];
}
Color32 branch_badge_fill(size_t index) { return branch_badge_fills()[index % 12]; }

// The multipliers differ (37 here, 31 for authors), so a text's badge and author colours are
// picked independently. "ab" gives 97·37 + 98 = 3687 here and 3105 in author_color_hash. The sums
// wrap modulo 2^32.
uint32_t badge_color_hash(std::string_view text) {
    uint32_t h = 0;
    for (unsigned char b : text) h = h * 37u + b;
    return h;
}

uint32_t author_color_hash(std::string_view text) {
    uint32_t h = 0;
    for (unsigned char b : text) h = h * 31u + b;
    return h;
}

namespace {

// The pseudo-row tint, then the selection, a search match's bar and the hover.
void paint_backgrounds(gui::Painter& painter, uint64_t row, const CommitRow& commit,
                       const RowBand& band, float bottom, const RowPaintContext& context) {
    // bottom is band.top + ROW_HEIGHT, from paint_commit_row.
    const Rect band_rect{{band.left, band.top}, {band.right, bottom}};
    const bool selected = context.selected_row == row;
    if (oid_equal(commit.id, WORKING_TREE_ID)) {
        painter.fill_rect(band_rect, working_tree_tint());
    } else if (oid_equal(commit.id, INDEX_ID)) {
        painter.fill_rect(band_rect, index_tint());
    }
    // The match bar shows only on unselected rows. binary_search needs search_matches sorted.
    if (selected) {
        painter.fill_rect(band_rect, selection_tint());
    } else if (std::binary_search(context.search_matches.begin(), context.search_matches.end(),
                                  row)) {
        painter.fill_rect({{band.left, band.top}, {band.left + MATCH_BAR_WIDTH, bottom}},
                          COLOR_YELLOW);
    }
    // Hover shows only on an unselected row, while the block is hovered and the pointer lies
    // inside this band.
    if (!selected && context.block_hovered && context.pointer &&
        band_rect.contains(*context.pointer)) {
        painter.fill_rect(band_rect, hover_tint());
    }
}

struct BadgeColors {
    Color32 text;
    Color32 fill;
};

// HEAD red, tags yellow, branches a colour picked by the name's hash.
BadgeColors badge_colors(const RefLabel& label) {
    switch (label.kind) {
        case RefKind::head:
            return {COLOR_RED, HEAD_BADGE_FILL};
        case RefKind::tag:
            return {COLOR_YELLOW, TAG_BADGE_FILL};
        case RefKind::local_branch:
        case RefKind::remote_branch:
        default: {
            // The text and the fill use the same index, so a branch's badge colours always pair.
            const size_t index = badge_color_hash(label.name) % BADGE_COLORS.size();
            return {BADGE_COLORS[index], branch_badge_fills()[index]};
        }
    }
}

// The ref badges from `x` on, left to right; returns where the summary may begin.
float paint_badges(gui::Painter& painter, const std::vector<RefLabel>& labels, float x, float cy) {
    for (const RefLabel& label : labels) {
        const BadgeColors colors = badge_colors(label);
        // The badge width is the text width plus padding on each side. x moves on by a gap after
        // each badge, so the returned x includes one trailing gap.
        const float w =
            painter.text_width(label.name, FontFamily::monospace, BADGE_FONT_SIZE) +
            2.0f * BADGE_PADDING;
        painter.fill_rect({{x, cy - BADGE_HEIGHT / 2.0f}, {x + w, cy + BADGE_HEIGHT / 2.0f}},
                          colors.fill, BADGE_CORNER_RADIUS);
        paint_text(painter, {x + BADGE_PADDING, cy - TEXT_RISE}, label.name, BADGE_FONT_SIZE,
                   colors.text);
        x += w + BADGE_GAP;
    }
    return x;
}

// The short hash, author and date at the right edge, measured before the
// summary is painted: its clip depends on their widths.
struct RightColumns {
    std::string date;
    std::string hash;
    float date_w = 0.0f;
    float hash_w = 0.0f;
    float author_w = 0.0f;
    float x_hash = 0.0f;
};

float column_text_width(gui::Painter& painter, const std::string& text) {
    return text.empty() ? 0.0f : painter.text_width(text, FontFamily::monospace, COLUMN_FONT_SIZE);
}

RightColumns measure_right_columns(gui::Painter& painter, const CommitRow& commit,
                                   const RowBand& band) {
    RightColumns c;
    // A date that fails to format becomes empty, measures 0 and is not painted.
    c.date = format_utc(commit.time, "%Y-%m-%d %H:%M").value_or(std::string());
    c.date_w = column_text_width(painter, c.date);
    c.hash = is_pseudo(commit.id) ? std::string() : short_hash(commit.id);
    c.hash_w = column_text_width(painter, c.hash);
    c.author_w = column_text_width(painter, commit.author);
    // x_hash is the band's right edge minus the three widths and the gap: right 800, date 100,
    // author 60 and hash 50 give 590 − RIGHT_COLUMNS_GAP.
    c.x_hash = band.right - c.date_w - c.author_w - c.hash_w - RIGHT_COLUMNS_GAP;
    return c;
}

// The summary between the badges and the right-hand columns, dimmed outside
// the highlight set unless a search has matches.
void paint_summary(gui::Painter& painter, uint64_t row, const CommitRow& commit,
                   const RowBand& band, float x, float cy, float bottom, float x_hash,
                   const RowPaintContext& context) {
    // The dimming applies only when a non-empty highlight set leaves this row out and no search
    // has matches.
    const bool dimmed = context.highlighted_rows != nullptr &&
                        !context.highlighted_rows->empty() &&
                        !context.highlighted_rows->contains(row) &&
                        context.search_matches.empty();
    const float summary_x = x + 4.0f;
    // The minimum width keeps some summary visible on crowded rows, even if it runs under the
    // columns.
    const float summary_clip_w = std::max(x_hash - x - SUMMARY_GAP, SUMMARY_MIN_WIDTH);
    if (!commit.summary.empty()) {
        auto summary_painter =
            painter.clipped({{summary_x, band.top}, {summary_x + summary_clip_w, bottom}});
        summary_painter->text({summary_x, cy - TEXT_RISE}, commit.summary, FontFamily::monospace,
                              SUMMARY_FONT_SIZE, dimmed ? COLOR_DIM : COLOR_TEXT);
    }
}

void paint_right_columns(gui::Painter& painter, const CommitRow& commit, const RowBand& band,
                         float cy, const RightColumns& c) {
    if (c.hash_w > 0.0f)
        paint_text(painter, {c.x_hash, cy - TEXT_RISE}, c.hash, COLUMN_FONT_SIZE, COLOR_DIM);
    // Pseudo rows have no hash, so the author starts at x_hash.
    const float x_author = c.hash_w > 0.0f ? c.x_hash + c.hash_w + COLUMN_GAP : c.x_hash;
    paint_text(painter, {x_author, cy - TEXT_RISE}, commit.author, COLUMN_FONT_SIZE,
               LANE_COLORS[author_color_hash(commit.author) % 8]);
    paint_text(painter, {band.right - c.date_w - COLUMN_GAP, cy - TEXT_RISE}, c.date,
               COLUMN_FONT_SIZE, COLOR_DIM);
}

}  // namespace

void paint_commit_row(gui::Painter& painter, uint64_t row, const RowBand& band,
                      float graph_column_width, const RowPaintContext& context) {
    // A row past the loaded rows paints nothing.
    if (row >= context.rows.size()) return;
    const CommitRow& commit = context.rows[row];
    const float cy = band.top + ROW_HEIGHT / 2.0f;
    const float bottom = cy + ROW_HEIGHT / 2.0f;

    paint_backgrounds(painter, row, commit, band, bottom, context);
    // Rows outside the graph window get no lanes or dot, but the rest of the row is still painted.
    if (graph_row_of(context, row) != nullptr) paint_graph(painter, row, band, cy, bottom, context);
    const float x = paint_badges(painter, commit.labels, band.left + graph_column_width, cy);
    // This measuring must come before paint_summary, which clips at columns.x_hash.
    const RightColumns columns = measure_right_columns(painter, commit, band);
    paint_summary(painter, row, commit, band, x, cy, bottom, columns.x_hash, context);
    paint_right_columns(painter, commit, band, cy, columns);
}

}  // namespace lorvex
