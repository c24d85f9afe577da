/*
 * Checks paint_commit_row by painting a single row into a RecordingPainter and inspecting the
 * calls it records. Lines and circles are the graph, square rectangles are band tints and the
 * match bar, rounded rectangles are badges, and texts are the summary, hash, author and date.
 * Scene holds the rows, graph layout, selection, matches, highlight set and pointer, builds a
 * RowPaintContext from them and paints one row whose band runs from TOP to BOTTOM. The of_kind,
 * find_text, backgrounds and graph_calls helpers narrow the recorded calls to what a test checks.
 * The colour tests pin the tables and hashes that the later row tests rely on.
 */
#include "viewer/row_painting.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "gui/painters/recording_painter.h"

namespace lorvex {
namespace {

using gui::PaintCall;
using gui::RecordingPainter;
using gui::Rect;
using gui::Vec2;
using Kind = PaintCall::Kind;

// The recording painter is built with this width per character, so a text measures its length
// times 7 unless set_text_width overrides it; "abcd123" is 49 wide.
constexpr float GLYPH = 7.0f;
constexpr float LEFT = 10.0f;
constexpr float RIGHT = 1000.0f;
constexpr float TOP = 40.0f;
// The band is 20 tall from TOP, and CY is its middle: dots sit there, and text tops are placed 7
// above it.
constexpr float CY = 50.0f;
constexpr float BOTTOM = 60.0f;
// Lanes are 12 wide with centres at 6, 18, 30 and so on, so 20 holds lane 0.
constexpr float ONE_LANE_COLUMN = 20.0f;
// The painter's clip; it covers every band used here, so only the test that passes its own block
// has its texts trimmed by it.
const Rect BLOCK{{LEFT, 0.0f}, {RIGHT, 400.0f}};

// Writes the given head bytes first and fills the rest with 0x10 + i, so two ids differ only where
// their heads differ.
git_oid oid_of(std::initializer_list<unsigned char> head) {
    git_oid id{};
    size_t i = 0;
    for (unsigned char b : head) id.id[i++] = b;
    for (; i < GIT_OID_RAWSZ; ++i) id.id[i] = static_cast<unsigned char>(0x10 + i);
    return id;
}

CommitRow commit(std::string summary, std::string author = "Alice", int64_t time = 0,
                 std::vector<RefLabel> labels = {}) {
    CommitRow row;
    row.summary = std::move(summary);
    row.author = std::move(author);
    row.time = time;
    row.labels = std::move(labels);
    // The id starts with bytes ab cd 12 34, so every test expects the short hash "abcd123", the
    // first seven hex digits.
    row.id = oid_of({0xab, 0xcd, 0x12, 0x34});
    return row;
}

// lane_count is one more than the largest lane that the dot or any of its edges touches.
GraphRow dot_row(uint64_t lane, uint64_t color, std::vector<GraphEdge> edges = {}) {
    GraphRow g;
    g.lane = lane;
    g.color = color;
    g.edges = std::move(edges);
    g.lane_count = lane + 1;
    for (const GraphEdge& e : g.edges) g.lane_count = std::max({g.lane_count, e.from_lane + 1, e.to_lane + 1});
    return g;
}

// The state a test paints from.
struct Scene {
    std::vector<CommitRow> rows;
    std::vector<GraphRow> graph;
    std::optional<uint64_t> selected;
    std::vector<uint64_t> matches;
    // Held by value, while context() stores its address, so a context must not outlive the Scene
    // that built it.
    RowSet highlighted;
    bool hovered = false;
    // Together with hovered, this decides whether this band gets the hover tint; without a pointer
    // there is no hover tint.
    std::optional<Vec2> pointer;

    RowPaintContext context() const {
        RowPaintContext c;
        c.rows = rows;
        c.graph = graph;
        c.selected_row = selected;
        c.search_matches = matches;
        c.highlighted_rows = &highlighted;
        c.block_hovered = hovered;
        c.pointer = pointer;
        return c;
    }

    // Paints `row` with its band at TOP.
    std::vector<PaintCall> paint(uint64_t row, float graph_column_width = ONE_LANE_COLUMN,
                                 RecordingPainter* painter = nullptr) const {
        RecordingPainter own(BLOCK, GLYPH);
        // Uses its own painter unless one is passed. It returns every call recorded so far, so a
        // passed painter's earlier calls come back as well.
        RecordingPainter& p = painter ? *painter : own;
        paint_commit_row(p, row, RowBand{LEFT, RIGHT, TOP}, graph_column_width, context());
        return p.calls();
    }
};

std::vector<PaintCall> of_kind(const std::vector<PaintCall>& calls, Kind kind) {
    std::vector<PaintCall> out;
    for (const PaintCall& c : calls) {
        if (c.kind == kind) out.push_back(c);
    }
    return out;
}

// Returns the first text call with exactly this text, or null; the pointer points into calls and
// is valid only while calls lives.
const PaintCall* find_text(const std::vector<PaintCall>& calls, const std::string& text) {
    for (const PaintCall& c : calls) {
        if (c.kind == Kind::text && c.text == text) return &c;
    }
    return nullptr;
}

// Band-wide fills and the match bar, i.e. every rectangle with square corners.
std::vector<PaintCall> backgrounds(const std::vector<PaintCall>& calls) {
    std::vector<PaintCall> out;
    for (const PaintCall& c : of_kind(calls, Kind::rect)) {
        // Badges have corner radius 4, so a radius of 0 separates band tints and the match bar
        // from them.
        if (c.corner_radius == 0.0f) out.push_back(c);
    }
    return out;
}

// --- Colour tables ---------------------------------------------------------

TEST(RowColors, TranslucentColoursArePremultipliedInLinearLight) {
    // Pins the exact values of the tints and fills; the background tests compare against these
    // same functions.
    EXPECT_EQ(working_tree_tint(), (Color32{71, 37, 46, 18}));
    EXPECT_EQ(index_tint(), (Color32{46, 66, 44, 18}));
    EXPECT_EQ(selection_tint(), (Color32{86, 69, 107, 40}));
    EXPECT_EQ(hover_tint(), (Color32{47, 36, 59, 12}));
    EXPECT_EQ(HEAD_BADGE_FILL, (Color32{80, 40, 50, 255}));
    EXPECT_EQ(TAG_BADGE_FILL, (Color32{60, 55, 30, 255}));
}

TEST(RowColors, EdgeColoursOfEveryLaneColour) {
    const Color32 straight[8] = {{149, 121, 182, 128}, {107, 166, 156, 128}, {183, 166, 128, 128},
                                 {121, 167, 117, 128}, {180, 142, 170, 128}, {99, 131, 184, 128},
                                 {184, 131, 98, 128},  {99, 161, 173, 128}};
    const Color32 crossing[8] = {{173, 141, 211, 179}, {126, 193, 182, 179}, {213, 193, 149, 179},
                                 {141, 194, 137, 179}, {209, 165, 197, 179}, {116, 153, 214, 179},
                                 {214, 152, 114, 179}, {116, 188, 201, 179}};
    // Straight edges use alpha 128 and crossing edges 179, and colour i + 8 must equal colour i,
    // so colour numbers wrap at eight.
    for (uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(straight_edge_color(i), straight[i]) << i;
        EXPECT_EQ(crossing_edge_color(i), crossing[i]) << i;
        EXPECT_EQ(straight_edge_color(i + 8), straight[i]) << i;
    }
}

TEST(RowColors, BranchBadgeFillsOfEveryBadgeColour) {
    // The unmultiplied fills at alpha 200: a quarter of each channel, at least 20.
    const uint8_t fills[12][3] = {{50, 41, 61}, {37, 56, 53}, {62, 56, 43}, {41, 56, 40},
                                  {61, 48, 57}, {34, 45, 62}, {62, 44, 33}, {34, 55, 58},
                                  {45, 47, 63}, {60, 51, 51}, {61, 56, 55}, {37, 46, 58}};
    for (size_t i = 0; i < 12; ++i) {
        // Each fill is checked through premultiplied at alpha 200, so this loop only ties the
        // table to that function.
        EXPECT_EQ(branch_badge_fill(i), premultiplied(fills[i][0], fills[i][1], fills[i][2], 200))
            << i;
    }
    // One fill is also pinned as a raw value, so a change inside premultiplied itself shows up
    // here; RowBadges expects this value for "main".
    EXPECT_EQ(branch_badge_fill(1), (Color32{32, 49, 47, 200}));
    // The first eight badge colours are the lane colours.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(BADGE_COLORS[i], LANE_COLORS[i]);
}

TEST(RowColors, NameHashes) {
    EXPECT_EQ(badge_color_hash("main"), 5657965u);
    // "main" lands on fill 1 and "master" on fill 0, which the badge tests depend on.
    EXPECT_EQ(badge_color_hash("main") % 12, 1u);
    EXPECT_EQ(badge_color_hash("master"), 3451305384u);
    EXPECT_EQ(badge_color_hash("master") % 12, 0u);
    EXPECT_EQ(author_color_hash("abc"), 96354u);
    EXPECT_EQ(author_color_hash("abc") % 8, 2u);
    // Empty names hash to 0, so an empty badge name takes fill 0, as
    // EmptyNameGivesATenPointBadgeWithoutText checks.
    EXPECT_EQ(badge_color_hash(""), 0u);
    EXPECT_EQ(author_color_hash(""), 0u);
    // Bytes count, not characters, and the sum wraps.
    EXPECT_EQ(author_color_hash("\xC3\xA9"), 6214u);
    EXPECT_EQ(badge_color_hash(std::string(20, 'z')), 1623738936u);
}

// --- The graph -------------------------------------------------------------

TEST(RowGraph, FirstRowDrawsOnlyTheLowerHalfOfItsLane) {
    Scene s;
    s.rows = {commit("a"), commit("b")};
    // Edges are written as {from_lane, to_lane, colour}. The line starts one point below the dot's
    // 3.5 radius and runs to BOTTOM, in straight colour 0 at width 2.
    s.graph = {dot_row(0, 0, {{0, 0, 0}}), dot_row(0, 0, {{0, 0, 0}})};
    auto lines = of_kind(s.paint(0), Kind::line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from, (Vec2{LEFT + 6, CY + 3.5f + 1.0f}));
    EXPECT_EQ(lines[0].to, (Vec2{LEFT + 6, BOTTOM}));
    EXPECT_EQ(lines[0].color, (Color32{149, 121, 182, 128}));
    EXPECT_EQ(lines[0].width, 2.0f);
}

TEST(RowGraph, LaneThroughTheDotHasAGapAndAnUpperHalfOnlyWhenItComesFromAbove) {
    Scene s;
    s.rows = {commit("a"), commit("b"), commit("c")};
    // Row 1 continues row 0's lane 0; row 2's lane 1 starts with it.
    s.graph = {dot_row(0, 0, {{0, 0, 0}}), dot_row(0, 0, {{0, 0, 0}}),
               dot_row(1, 1, {{1, 1, 1}})};
    // In row 1, lane 0 is drawn in two pieces, leaving a gap of 4.5 (radius 3.5 plus 1) on each
    // side of CY. The lower piece comes first, then the upper one, which is drawn because row 0's
    // edge ends in lane 0.
    auto lines = of_kind(s.paint(1), Kind::line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].from, (Vec2{LEFT + 6, CY + 4.5f}));
    EXPECT_EQ(lines[0].to, (Vec2{LEFT + 6, BOTTOM}));
    EXPECT_EQ(lines[1].from, (Vec2{LEFT + 6, TOP}));
    EXPECT_EQ(lines[1].to, (Vec2{LEFT + 6, CY - 4.5f}));

    // Row 1's edges touch only lane 0, so row 2's lane 1 at LEFT + 18 has nothing above it and
    // gets only its lower piece.
    lines = of_kind(s.paint(2), Kind::line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from, (Vec2{LEFT + 18, CY + 4.5f}));
    EXPECT_EQ(lines[0].to, (Vec2{LEFT + 18, BOTTOM}));
}

// Lines and dots of a row's painting, as text.
std::string graph_calls(const std::vector<PaintCall>& calls) {
    std::ostringstream out;
    for (const PaintCall& c : calls) {
        const Color32& k = c.color;
        if (c.kind == Kind::line)
            out << "line " << c.from.x << "," << c.from.y << " " << c.to.x << "," << c.to.y << " w" << c.width;
        else if (c.kind == Kind::circle)
            out << "dot " << c.center.x << "," << c.center.y << " r" << c.radius;
        else
            continue;
        out << " " << int(k.r) << "/" << int(k.g) << "/" << int(k.b) << "/" << int(k.a) << "; ";
    }
    return out.str();
}

TEST(RowGraph, AWindowOfTheLayoutPaintsAsTheWholeLayout) {
    // The list hands over only the drawn rows' layout and the row above them.
    Scene whole;
    for (char name : std::string("abcdef")) whole.rows.push_back(commit(std::string(1, name)));
    whole.graph = {dot_row(0, 0, {{0, 0, 0}}), dot_row(1, 1, {{1, 1, 1}, {0, 0, 0}}),
                   dot_row(0, 0, {{0, 0, 0}, {1, 0, 1}}), dot_row(0, 0, {{0, 0, 0}}),
                   dot_row(1, 2, {{1, 1, 2}, {0, 0, 0}}), dot_row(1, 2, {{0, 0, 0}})};
    // For each first drawn row, window.graph starts with the layout of the row above it, and
    // graph_first tells the painter which row that entry belongs to. For example, first 3 keeps
    // entries 2 to 5 with graph_first 2.
    for (uint64_t first = 1; first < 6; ++first) {
        Scene window = whole;
        window.graph.assign(whole.graph.begin() + static_cast<std::ptrdiff_t>(first - 1), whole.graph.end());
        RowPaintContext context = window.context();
        context.graph_first = first - 1;
        for (uint64_t row = first; row < 6; ++row) {
            RecordingPainter painter(BLOCK, GLYPH);
            paint_commit_row(painter, row, RowBand{LEFT, RIGHT, TOP}, ONE_LANE_COLUMN, context);
            const std::string painted = graph_calls(painter.calls());
            // Every row here has edges, so an empty string would mean the painter found no layout
            // entry in the window.
            EXPECT_FALSE(painted.empty());
            EXPECT_EQ(painted, graph_calls(whole.paint(row))) << "row " << row << " from " << first;
        }
        // A row that the window does not hold gets no graph.
        context.graph = std::span<const GraphRow>(window.graph).first(1);
        RecordingPainter painter(BLOCK, GLYPH);
        paint_commit_row(painter, first, RowBand{LEFT, RIGHT, TOP}, ONE_LANE_COLUMN, context);
        EXPECT_EQ(graph_calls(painter.calls()), "");
    }
}

TEST(RowGraph, EdgeSegmentsByHowTheyMeetTheDot) {
    Scene s;
    s.rows = {commit("a"), commit("b")};
    // Lane x is LEFT + 12 × lane + 6, which puts lane 2 at 30 and lane 3 at 42. Edges that change
    // lane run to or from the dot centre with no gap and use the crossing colour. The edge staying
    // in lane 1 runs from TOP to BOTTOM in the straight colour.
    s.graph = {dot_row(0, 0, {{0, 0, 0}}),
               dot_row(0, 3, {{2, 0, 3}, {1, 1, 4}, {0, 3, 6}})};
    auto lines = of_kind(s.paint(1), Kind::line);
    ASSERT_EQ(lines.size(), 3u);
    // Arriving at the dot from lane 2.
    EXPECT_EQ(lines[0].from, (Vec2{LEFT + 30, TOP}));
    EXPECT_EQ(lines[0].to, (Vec2{LEFT + 6, CY}));
    EXPECT_EQ(lines[0].color, (Color32{141, 194, 137, 179}));
    // Passing the row in lane 1.
    EXPECT_EQ(lines[1].from, (Vec2{LEFT + 18, TOP}));
    EXPECT_EQ(lines[1].to, (Vec2{LEFT + 18, BOTTOM}));
    EXPECT_EQ(lines[1].color, (Color32{180, 142, 170, 128}));
    // Leaving the dot for lane 3.
    EXPECT_EQ(lines[2].from, (Vec2{LEFT + 6, CY}));
    EXPECT_EQ(lines[2].to, (Vec2{LEFT + 42, BOTTOM}));
    EXPECT_EQ(lines[2].color, (Color32{214, 152, 114, 179}));
    for (const auto& l : lines) EXPECT_EQ(l.width, 2.0f);
}

TEST(RowGraph, ColourNumbersWrapAtEight) {
    Scene s;
    s.rows = {commit("a")};
    // Colour 13 is 13 mod 8 = 5, so both edges use entry 5 of the tables above: straight for the
    // edge from lane 1 to lane 1, crossing for the edge from lane 0 to lane 1. The dot sits in
    // lane 1 at LEFT + 18.
    s.graph = {dot_row(1, 13, {{1, 1, 13}, {0, 1, 13}})};
    auto calls = s.paint(0);
    auto lines = of_kind(calls, Kind::line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].color, (Color32{99, 131, 184, 128}));
    EXPECT_EQ(lines[1].color, (Color32{116, 153, 214, 179}));
    auto dots = of_kind(calls, Kind::circle);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].color, hex_rgb(0x89b4fa));
    EXPECT_EQ(dots[0].center, (Vec2{LEFT + 18, CY}));
    EXPECT_EQ(dots[0].radius, 3.5f);
}

TEST(RowGraph, LanesBeyondTheColumnAreStillDrawn) {
    Scene s;
    s.rows = {commit("a")};
    // A 248-wide column cannot hold lane 30, whose centre is at 366, yet the x positions are not
    // clamped to the column.
    s.graph = {dot_row(25, 0, {{30, 30, 2}})};
    auto calls = s.paint(0, 248.0f);
    auto lines = of_kind(calls, Kind::line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from.x, LEFT + 30 * 12 + 6);
    EXPECT_EQ(of_kind(calls, Kind::circle)[0].center.x, LEFT + 25 * 12 + 6);
}

// --- Backgrounds -----------------------------------------------------------

TEST(RowBackgrounds, TintsInTheirPrecedence) {
    const Rect band{{LEFT, TOP}, {RIGHT, BOTTOM}};
    const Rect bar{{LEFT, TOP}, {LEFT + 3, BOTTOM}};
    const Color32 wt = working_tree_tint(), ix = index_tint(), sel = selection_tint(),
                  hov = hover_tint();
    struct Case {
        const char* name;
        git_oid id;
        bool selected, match, hovered;
        std::optional<Vec2> pointer;
        std::vector<std::pair<Rect, Color32>> expected;
    };
    const git_oid plain = oid_of({1});
    const Vec2 inside{500, 55};
    // These cases show the precedence. Selection replaces both the match bar and the hover tint.
    // Hover needs both hovered and a pointer inside the band, with both edges included (y 60
    // counts, 60.5 does not). A match with hover paints the bar, then the band tint. Pseudo-row
    // tints come first, and the selection or hover tint is painted over them.
    const std::vector<Case> cases = {
        {"plain", plain, false, false, false, std::nullopt, {}},
        {"selected", plain, true, false, false, std::nullopt, {{band, sel}}},
        {"match", plain, false, true, false, std::nullopt, {{bar, COLOR_YELLOW}}},
        {"selected match", plain, true, true, false, std::nullopt, {{band, sel}}},
        {"hovered", plain, false, false, true, inside, {{band, hov}}},
        {"hovered on the lower edge", plain, false, false, true, Vec2{RIGHT, BOTTOM}, {{band, hov}}},
        {"hovered on the upper edge", plain, false, false, true, Vec2{LEFT, TOP}, {{band, hov}}},
        {"pointer in another row", plain, false, false, true, Vec2{500, 60.5f}, {}},
        {"pointer without hover", plain, false, false, false, inside, {}},
        {"hover without pointer", plain, false, false, true, std::nullopt, {}},
        {"selected and hovered", plain, true, false, true, inside, {{band, sel}}},
        {"match and hovered", plain, false, true, true, inside, {{bar, COLOR_YELLOW}, {band, hov}}},
        {"working tree", WORKING_TREE_ID, false, false, false, std::nullopt, {{band, wt}}},
        {"working tree selected", WORKING_TREE_ID, true, false, false, std::nullopt,
         {{band, wt}, {band, sel}}},
        {"index hovered", INDEX_ID, false, false, true, inside, {{band, ix}, {band, hov}}},
    };
    for (const Case& c : cases) {
        Scene s;
        s.rows = {commit("x"), commit("y")};
        s.rows[1].id = c.id;
        s.graph = {dot_row(0, 0), dot_row(0, 0)};
        if (c.selected) s.selected = 1;
        // Row 0 always matches, so a search is active in every case; row 1 matches only when the
        // case says so.
        s.matches = c.match ? std::vector<uint64_t>{0, 1} : std::vector<uint64_t>{0};
        s.hovered = c.hovered;
        s.pointer = c.pointer;
        // Row 1 is the one painted, and its band spans TOP to BOTTOM, like band.
        auto got = backgrounds(s.paint(1));
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].rect, c.expected[k].first) << c.name << " #" << k;
            EXPECT_EQ(got[k].color, c.expected[k].second) << c.name << " #" << k;
        }
    }
}

// --- Summary ---------------------------------------------------------------

TEST(RowSummary, DimmedOnlyOutsideTheHighlightSetWhileNoSearchMatches) {
    struct Case {
        const char* name;
        RowSet highlighted;
        std::vector<uint64_t> matches;
        Color32 expected;
    };
    // The summary is dimmed only when the set is non-empty, row 1 is not in it, and the search has
    // no matches.
    const std::vector<Case> cases = {
        {"no highlight set", {}, {}, COLOR_TEXT},
        {"outside the set", {0}, {}, COLOR_DIM},
        {"inside the set", {0, 1}, {}, COLOR_TEXT},
        {"outside the set with search matches", {0}, {0}, COLOR_TEXT},
    };
    for (const Case& c : cases) {
        Scene s;
        // Row 1 carries author "abc" and a "main" badge, so those texts can also be checked
        // against dimming.
        s.rows = {commit("first"), commit("second", "abc", 0, {{"main", RefKind::local_branch}})};
        s.graph = {dot_row(0, 0, {{0, 0, 0}}), dot_row(0, 0, {{0, 0, 0}})};
        s.highlighted = c.highlighted;
        s.matches = c.matches;
        auto calls = s.paint(1);
        const PaintCall* summary = find_text(calls, "second");
        ASSERT_NE(summary, nullptr) << c.name;
        EXPECT_EQ(summary->color, c.expected) << c.name;
        // Nothing else is ever dimmed.
        EXPECT_EQ(find_text(calls, "main")->color, hex_rgb(0x94e2d5)) << c.name;
        EXPECT_EQ(find_text(calls, "abc")->color, hex_rgb(0xf9e2af)) << c.name;
        EXPECT_EQ(find_text(calls, "abcd123")->color, COLOR_DIM) << c.name;
        EXPECT_EQ(of_kind(calls, Kind::circle)[0].color, LANE_COLORS[0]) << c.name;
        EXPECT_EQ(of_kind(calls, Kind::line)[0].color.a, 128) << c.name;
    }
    // A context without a highlight set dims nothing.
    Scene s;
    s.rows = {commit("only")};
    RowPaintContext context = s.context();
    // A null set is handled like an empty one: the summary keeps COLOR_TEXT.
    context.highlighted_rows = nullptr;
    RecordingPainter painter(BLOCK, GLYPH);
    paint_commit_row(painter, 0, RowBand{LEFT, RIGHT, TOP}, ONE_LANE_COLUMN, context);
    EXPECT_EQ(find_text(painter.calls(), "only")->color, COLOR_TEXT);
}

TEST(RowSummary, WithoutLabelsStartsAfterTheGraphColumn) {
    Scene s;
    s.rows = {commit("Fix the parser")};
    s.graph = {dot_row(0, 0)};
    auto calls = s.paint(0, 44.0f);
    const PaintCall* summary = find_text(calls, "Fix the parser");
    ASSERT_NE(summary, nullptr);
    // The summary starts 4 past the 44-wide column, with its text top 7 above CY. Its clip starts
    // at the same x and spans the band's height.
    EXPECT_EQ(summary->position, (Vec2{LEFT + 44 + 4, CY - 7}));
    EXPECT_EQ(summary->family, gui::FontFamily::monospace);
    EXPECT_EQ(summary->size, 13.0f);
    EXPECT_EQ(summary->clip.min, (Vec2{LEFT + 44 + 4, TOP}));
    EXPECT_EQ(summary->clip.max.y, BOTTOM);
    // With no labels and no selection, match or hover, no rectangles are painted at all.
    EXPECT_TRUE(of_kind(calls, Kind::rect).empty());
}

TEST(RowSummary, RightColumnsOfTheExampleAndTheSummaryClip) {
    // Date 100 wide, author 40, short hash 50, right edge at 1000.
    auto paint = [](float summary_start, float right, Rect block) {
        Scene s;
        s.rows = {commit("a summary", "Bob", 0)};
        s.graph = {dot_row(0, 0)};
        RecordingPainter painter(block, GLYPH);
        painter.set_text_width("1970-01-01 00:00", 100);
        painter.set_text_width("Bob", 40);
        painter.set_text_width("abcd123", 50);
        // The band starts at 0, so this column width makes the summary begin exactly at
        // summary_start.
        const float column = summary_start - 4 - 0.0f;
        paint_commit_row(painter, 0, RowBand{0.0f, right, TOP}, column, s.context());
        return painter.calls();
    };
    const Rect wide{{0, 0}, {1000, 400}};
    auto calls = paint(742, 1000, wide);
    // Worked from the right edge: date at 1000 − 8 − 100 = 892, author at 892 − 24 − 40 = 828,
    // hash at 828 − 8 − 50 = 770. The summary clip then ends 8 before the hash, at 762.
    EXPECT_EQ(find_text(calls, "abcd123")->position, (Vec2{770, CY - 7}));
    EXPECT_EQ(find_text(calls, "Bob")->position, (Vec2{828, CY - 7}));
    EXPECT_EQ(find_text(calls, "1970-01-01 00:00")->position, (Vec2{892, CY - 7}));
    EXPECT_EQ(find_text(calls, "1970-01-01 00:00")->color, COLOR_DIM);
    EXPECT_EQ(find_text(calls, "1970-01-01 00:00")->size, 12.0f);
    EXPECT_EQ(find_text(calls, "a summary")->clip, (Rect{{742, TOP}, {762, BOTTOM}}));
    // The right-hand texts are painted with the block's own clip.
    EXPECT_EQ(find_text(calls, "Bob")->clip, wide);

    calls = paint(100, 1000, wide);
    // Moving the start left changes only the clip's left side; its right side stays 8 before the
    // hash.
    EXPECT_EQ(find_text(calls, "a summary")->clip, (Rect{{100, TOP}, {762, BOTTOM}}));

    // Past 742 the clip keeps its least width of 20.
    calls = paint(746, 1000, wide);
    // 746 + 20 = 766, which runs past the 762 that the hash would otherwise allow.
    EXPECT_EQ(find_text(calls, "a summary")->clip, (Rect{{746, TOP}, {766, BOTTOM}}));
    // With right at 250: date at 142, author at 78, hash at 20. The least width wins again: 100 +
    // 20 = 120.
    calls = paint(100, 250, wide);  // a narrow list: x_hash at 20
    EXPECT_EQ(find_text(calls, "a summary")->clip, (Rect{{100, TOP}, {120, BOTTOM}}));
    EXPECT_EQ(find_text(calls, "abcd123")->position.x, 20.0f);

    // And it never reaches past the block's clip.
    calls = paint(100, 1000, Rect{{0, 45}, {500, 400}});
    // The summary clip is intersected with the block's clip: its top becomes 45 instead of TOP,
    // and its right side becomes 500 instead of 762.
    EXPECT_EQ(find_text(calls, "a summary")->clip, (Rect{{100, 45}, {500, BOTTOM}}));
}

TEST(RowSummary, EmptySummaryPaintsNoText) {
    Scene s;
    s.rows = {commit("", "")};
    auto calls = s.paint(0);
    auto texts = of_kind(calls, Kind::text);
    // The empty author paints no text either.
    ASSERT_EQ(texts.size(), 2u);  // short hash and date only
    EXPECT_EQ(texts[0].text, "abcd123");
    EXPECT_EQ(texts[1].text, "1970-01-01 00:00");
    // Without an author the hash still leaves its gap before the (empty) author.
    EXPECT_EQ(texts[0].position.x, RIGHT - 16 * GLYPH - 7 * GLYPH - 40);
}

// --- Badges ----------------------------------------------------------------

TEST(RowBadges, ColoursByKind) {
    Scene s;
    s.rows = {commit("s", "a", 0,
                     {{"HEAD", RefKind::head},
                      {"main", RefKind::local_branch},
                      {"origin/master", RefKind::remote_branch},
                      {"master", RefKind::local_branch},
                      {"v1.0", RefKind::tag}})};
    s.graph = {dot_row(0, 0)};
    auto calls = s.paint(0);
    auto fills = of_kind(calls, Kind::rect);
    // One rounded fill per label, in label order.
    ASSERT_EQ(fills.size(), 5u);
    // The remote badge takes its colour from its own name's hash mod 12; "main" takes fill 1 and
    // "master" fill 0, as the hash test shows.
    const size_t remote = badge_color_hash("origin/master") % 12;
    const std::pair<Color32, Color32> expected[] = {
        {HEAD_BADGE_FILL, hex_rgb(0xf38ba8)},
        {Color32{32, 49, 47, 200}, hex_rgb(0x94e2d5)},
        {branch_badge_fill(remote), BADGE_COLORS[remote]},
        {branch_badge_fill(0), hex_rgb(0xcba6f7)},
        {TAG_BADGE_FILL, hex_rgb(0xf9e2af)},
    };
    const char* names[] = {"HEAD", "main", "origin/master", "master", "v1.0"};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(fills[k].color, expected[k].first) << names[k];
        EXPECT_EQ(fills[k].corner_radius, 4.0f) << names[k];
        const PaintCall* text = find_text(calls, names[k]);
        ASSERT_NE(text, nullptr) << names[k];
        EXPECT_EQ(text->color, expected[k].second) << names[k];
        EXPECT_EQ(text->size, 11.0f) << names[k];
        EXPECT_EQ(text->family, gui::FontFamily::monospace) << names[k];
    }
}

TEST(RowBadges, LaidOutLeftToRightAfterTheGraphColumn) {
    Scene s;
    s.rows = {commit("summary", "a", 0, {{"HEAD", RefKind::head}, {"main", RefKind::local_branch}})};
    s.graph = {dot_row(0, 0)};
    auto calls = s.paint(0, 32.0f);
    auto fills = of_kind(calls, Kind::rect);
    ASSERT_EQ(fills.size(), 2u);
    // A badge is its text width plus 10 wide, with the text 5 in, and 16 tall around CY. "HEAD"
    // and "main" are both 4 characters, so each is 38 wide. Badges start right at the column edge,
    // with 4 between them.
    const float x0 = LEFT + 32, w = 4 * GLYPH + 10;
    EXPECT_EQ(fills[0].rect, (Rect{{x0, CY - 8}, {x0 + w, CY + 8}}));
    EXPECT_EQ(find_text(calls, "HEAD")->position, (Vec2{x0 + 5, CY - 7}));
    const float x1 = x0 + w + 4;
    EXPECT_EQ(fills[1].rect, (Rect{{x1, CY - 8}, {x1 + w, CY + 8}}));
    EXPECT_EQ(find_text(calls, "main")->position, (Vec2{x1 + 5, CY - 7}));
    // After the last badge come the 4 badge spacing and then the usual 4 before the summary.
    EXPECT_EQ(find_text(calls, "summary")->position, (Vec2{x1 + w + 4 + 4, CY - 7}));
}

TEST(RowBadges, EmptyNameGivesATenPointBadgeWithoutText) {
    Scene s;
    s.rows = {commit("summary", "a", 0, {{"", RefKind::local_branch}})};
    s.graph = {dot_row(0, 0)};
    auto calls = s.paint(0);
    auto fills = of_kind(calls, Kind::rect);
    ASSERT_EQ(fills.size(), 1u);
    // With no text, the width is the padding alone, and the empty name's hash 0 picks fill 0.
    EXPECT_EQ(fills[0].rect.width(), 10.0f);
    EXPECT_EQ(fills[0].color, branch_badge_fill(0));
    EXPECT_EQ(find_text(calls, ""), nullptr);
    // LEFT + 20 + 10 + 4 + 4 = 48: the column, the empty badge, the badge spacing and the summary
    // gap.
    EXPECT_EQ(find_text(calls, "summary")->position.x, LEFT + ONE_LANE_COLUMN + 10 + 4 + 4);
}

// --- Whole rows ------------------------------------------------------------

TEST(RowPainting, PaintsInLayerOrder) {
    Scene s;
    s.rows = {commit("a"), commit("b", "abc", 0, {{"main", RefKind::local_branch}})};
    s.graph = {dot_row(0, 0, {{0, 0, 0}}), dot_row(0, 0, {{0, 0, 0}, {1, 1, 1}})};
    s.selected = 1;
    s.hovered = true;
    s.pointer = Vec2{100, 50};
    auto calls = s.paint(1);
    std::vector<std::string> order;
    for (const PaintCall& c : calls) {
        switch (c.kind) {
            case Kind::rect: order.push_back(c.corner_radius > 0 ? "badge" : "band"); break;
            case Kind::line: order.push_back("line"); break;
            case Kind::circle: order.push_back("dot"); break;
            case Kind::text: order.push_back(c.text); break;
        }
    }
    // Band first, then three lines (lane 0 above and below the dot, and lane 1 straight), then the
    // dot, the badge fill and its text, the summary, hash, author and date. The pointer at (100,
    // 50) is inside, but the row is selected, so the only band is the selection tint.
    EXPECT_EQ(order, (std::vector<std::string>{"band", "line", "line", "line", "dot", "badge",
                                               "main", "b", "abcd123", "abc",
                                               "1970-01-01 00:00"}));
}

TEST(RowPainting, PseudoRows) {
    struct Case {
        git_oid id;
        const char* label_name;
        RefKind label_kind;
        const char* summary;
        Color32 tint, badge_fill, badge_text;
    };
    const Case cases[] = {
        {WORKING_TREE_ID, "working tree", RefKind::head, "Uncommitted changes",
         working_tree_tint(), HEAD_BADGE_FILL, COLOR_RED},
        {INDEX_ID, "index", RefKind::tag, "Staged changes", index_tint(), TAG_BADGE_FILL,
         COLOR_YELLOW},
    };
    const int64_t read_at = 1700000000;  // 2023-11-14 22:13:20 UTC
    for (const Case& c : cases) {
        Scene s;
        CommitRow row = commit(c.summary, "", read_at, {{c.label_name, c.label_kind}});
        row.id = c.id;
        s.rows = {row};
        s.graph = {dot_row(0, 0)};
        auto calls = s.paint(0);
        auto rects = of_kind(calls, Kind::rect);
        // The pseudo row's tint comes first, then its badge fill, which follows the label kind.
        ASSERT_EQ(rects.size(), 2u) << c.summary;
        EXPECT_EQ(rects[0].color, c.tint) << c.summary;
        EXPECT_EQ(rects[1].color, c.badge_fill) << c.summary;
        EXPECT_EQ(find_text(calls, c.label_name)->color, c.badge_text) << c.summary;
        auto texts = of_kind(calls, Kind::text);
        ASSERT_EQ(texts.size(), 3u) << c.summary;  // badge, summary, date: no hash, no author
        EXPECT_EQ(texts[1].text, c.summary);
        EXPECT_EQ(texts[2].text, "2023-11-14 22:13");
        const float date_w = 16 * GLYPH;
        // The date is 16 characters (112 wide) and ends 8 before the right edge.
        EXPECT_EQ(texts[2].position.x, RIGHT - date_w - 8);
        // The summary's clip ends 8 points before the empty hash column.
        EXPECT_EQ(texts[1].clip.max.x, RIGHT - date_w - 40 - 8);
    }
}

TEST(RowPainting, Dates) {
    struct Case {
        int64_t time;
        const char* expected;  // null: no date
    };
    // Negative times round down to the earlier minute, so −1 gives 23:59 on the day before. The
    // extreme values give no date text at all.
    const Case cases[] = {
        {0, "1970-01-01 00:00"},
        {-1, "1969-12-31 23:59"},
        {-86400 * 365 - 60, "1968-12-31 23:59"},
        {951782400, "2000-02-29 00:00"},
        {INT64_MAX, nullptr},
        {INT64_MIN, nullptr},
    };
    for (const Case& c : cases) {
        Scene s;
        s.rows = {commit("s", "", c.time)};
        auto calls = s.paint(0);
        auto texts = of_kind(calls, Kind::text);
        if (c.expected) {
            // Summary, hash and date; the empty author paints nothing.
            ASSERT_EQ(texts.size(), 3u) << c.time;
            EXPECT_EQ(texts.back().text, c.expected);
        } else {
            ASSERT_EQ(texts.size(), 2u) << c.time;  // summary and hash
            // The hash column is placed as if the date had width 0.
            EXPECT_EQ(texts.back().text, "abcd123");
            // 1000 − 0 − 8 − 24 − 0 − 8 − 49 = 911.
            EXPECT_EQ(texts.back().position.x, RIGHT - 7 * GLYPH - 40);
        }
    }
}

TEST(RowPainting, RowOutsideTheListPaintsNothing) {
    Scene s;
    s.rows = {commit("a")};
    s.graph = {dot_row(0, 0)};
    // Row 1 is past the end of a one-row list, so not even a band is recorded.
    EXPECT_TRUE(s.paint(1).empty());
}

}  // namespace
}  // namespace lorvex
