/*
 * Checks the file list's text helpers and how paint_file_row lays out one row. The row is painted
 * into a recording painter that gives every character GLYPH points, and the recorded text calls,
 * with their positions, colours and sizes, are compared with expected values. Each painting case
 * uses a fresh painter, so no case sees another's calls.
 */
#include "viewer/file_list.h"

#include <gtest/gtest.h>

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

// Expected x positions are built from it: a name of n characters spans n * GLYPH points.
constexpr float GLYPH = 7.0f;  // the recording painter's width per character
// The row is 18 high, so the expected y of 42 for the name is the centre minus 7, and 43 for the
// counts is the centre minus 6.
const Rect ROW{{100.0f, 40.0f}, {300.0f, 58.0f}};  // centre 49

TEST(FileList, NamesAndHeader) {
    EXPECT_EQ(file_name("src/deep/main.cpp"), "main.cpp");
    EXPECT_EQ(file_name("README"), "README");
    EXPECT_EQ(file_name("dir/"), "");
    EXPECT_EQ(file_name(""), "");
    // One file still reads "1 files"; the count text has no singular form.
    EXPECT_EQ(file_count_text(1), "1 files");
    EXPECT_EQ(file_count_text(12), "12 files");
}

TEST(FileList, HoverTintIsTheAccentAtAlpha20Premultiplied) {
    // The same value that the hovered-row test expects as the fill colour.
    EXPECT_EQ(file_hover_tint(), (Color32{61, 48, 76, 20}));
}

FileEntry entry(std::string path, uint64_t additions, uint64_t deletions) {
    FileEntry e;
    e.path = std::move(path);
    e.additions = additions;
    e.deletions = deletions;
    return e;
}

// What a row paints, as texts with their positions and colours.
struct Text {
    std::string text;
    Vec2 at;
    Color32 color;
    float size;
    bool operator==(const Text&) const = default;
};

// Keeps only the text calls, in paint order, so a hover fill does not shift the indices; on the
// way it checks that each text uses the monospace family.
std::vector<Text> texts(const RecordingPainter& painter) {
    std::vector<Text> out;
    for (const PaintCall& c : painter.calls()) {
        if (c.kind != Kind::text) continue;
        EXPECT_EQ(c.family, gui::FontFamily::monospace);
        out.push_back({c.text, c.position, c.color, c.size});
    }
    return out;
}

TEST(FileRowPainting, NameAndCounts) {
    struct Case {
        const char* name;
        FileEntry file;
        std::vector<Text> expected;
    };
    // Name at (left + 4, centre - 7); counts at centre - 6, 6 after the name, 3 apart.
    const float name_x = 104.0f;
    // Worked numbers: "ab.txt" is 6 characters, so "+3" starts at 104 + 42 + 6 = 152 and "-12" at
    // 152 + 14 + 3 = 169. With no name, the counts start at the row's left + 10 and no name text
    // is painted.
    const Case cases[] = {
        {"both counts", entry("src/ab.txt", 3, 12),
         {{"ab.txt", {name_x, 42}, COLOR_TEXT, 12},
          {"+3", {name_x + 6 * GLYPH + 6, 43}, COLOR_GREEN, 10},
          {"-12", {name_x + 6 * GLYPH + 6 + 2 * GLYPH + 3, 43}, COLOR_RED, 10}}},
        {"deletions only stand where additions would", entry("ab.txt", 0, 2),
         {{"ab.txt", {name_x, 42}, COLOR_TEXT, 12}, {"-2", {name_x + 6 * GLYPH + 6, 43}, COLOR_RED, 10}}},
        {"no counts", entry("mode-only", 0, 0), {{"mode-only", {name_x, 42}, COLOR_TEXT, 12}}},
        {"empty path", entry("", 1, 0), {{"+1", {ROW.min.x + 10, 43}, COLOR_GREEN, 10}}},
        {"path ending in a slash", entry("dir/", 0, 4), {{"-4", {ROW.min.x + 10, 43}, COLOR_RED, 10}}},
    };
    for (const Case& c : cases) {
        RecordingPainter painter(Rect{{0, 0}, {1000, 1000}}, GLYPH);
        paint_file_row(painter, ROW, c.file, false);
        EXPECT_EQ(texts(painter), c.expected) << c.name;
        // An unhovered row paints no rectangle.
        for (const PaintCall& call : painter.calls()) EXPECT_NE(call.kind, Kind::rect) << c.name;
    }
}

TEST(FileRowPainting, HoveredRowIsTintedAndItsNameBrighter) {
    RecordingPainter painter(Rect{{0, 0}, {1000, 1000}}, GLYPH);
    paint_file_row(painter, ROW, entry("a/b.txt", 1, 0), true);
    ASSERT_FALSE(painter.calls().empty());
    // The tint is the first call, so it lies beneath the texts.
    const PaintCall& fill = painter.calls().front();
    EXPECT_EQ(fill.kind, Kind::rect);
    EXPECT_EQ(fill.rect, ROW);
    EXPECT_EQ(fill.color, (Color32{61, 48, 76, 20}));
    EXPECT_FLOAT_EQ(fill.corner_radius, 2.0f);
    const auto painted = texts(painter);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0].color, COLOR_TEXT_HOVER);
    EXPECT_EQ(painted[1].color, COLOR_GREEN);  // the counts keep their colours
}

TEST(FileRowPainting, LongNamesPushTheCountsBeyondTheRow) {
    RecordingPainter painter(Rect{{0, 0}, {1000, 1000}}, GLYPH);
    const std::string name(60, 'n');
    paint_file_row(painter, ROW, entry(name, 5, 0), false);
    const auto painted = texts(painter);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0].text, name);  // not shortened
    // 104 + 420 + 6 = 530, well past the row's right edge at 300: nothing clips or wraps.
    EXPECT_FLOAT_EQ(painted[1].at.x, 104.0f + 60 * GLYPH + 6);
    EXPECT_GT(painted[1].at.x, ROW.max.x);
}

}  // namespace
}  // namespace lorvex
