/*
 * Checks a painter that draws nothing and instead logs each call together with the clip in force,
 * and that measures text as a fixed width per code point. Child painters from clipped() narrow the
 * clip to its intersection with the parent's clip and log into the same list. The calls therefore
 * read back in the order they were issued, whichever painter issued them.
 */
#include "gui/painters/recording_painter.h"

#include <gtest/gtest.h>

namespace lorvex::gui {
namespace {

const Rect BLOCK{{0, 0}, {500, 100}};

TEST(RecordingPainter, MeasuresCodePointsAtTheGlyphWidth) {
    RecordingPainter painter(BLOCK, 7.0f);
    EXPECT_EQ(painter.text_width("", FontFamily::monospace, 12), 0.0f);
    EXPECT_EQ(painter.text_width("abc", FontFamily::monospace, 12), 21.0f);
    // Nine code points (h, é, l, l, o, space, ✓, space, emoji) give 9 × 7; family and size play no
    // part in the width.
    EXPECT_EQ(painter.text_width("h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80", FontFamily::body, 13),
              9 * 7.0f);  // é, ✓ and an emoji count once each
    painter.set_glyph_width(2.0f);
    EXPECT_EQ(painter.text_width("abc", FontFamily::monospace, 12), 6.0f);
    // A width set for one exact string overrides the per-code-point rule for that string only, so
    // abcd still measures 4 × 2 = 8.
    painter.set_text_width("abc", 40.0f);
    EXPECT_EQ(painter.text_width("abc", FontFamily::monospace, 12), 40.0f);
    EXPECT_EQ(painter.text_width("abcd", FontFamily::monospace, 12), 8.0f);
}

TEST(RecordingPainter, RecordsCallsInOrderWithTheirClip) {
    RecordingPainter painter(BLOCK);
    painter.fill_rect({{1, 2}, {3, 4}}, rgb(1, 2, 3), 4.0f);
    {
        // {400,-10}–{600,50} meets BLOCK {0,0}–{500,100} in {400,0}–{500,50}, and the grandchild's
        // {0,0}–{450,20} narrows that again to {400,0}–{450,20}.
        auto child = painter.clipped({{400, -10}, {600, 50}});
        EXPECT_EQ(child->clip_rect(), (Rect{{400, 0}, {500, 50}}));
        child->text({410, 5}, "hi", FontFamily::monospace, 13, rgb(9, 9, 9));
        auto grandchild = child->clipped({{0, 0}, {450, 20}});
        grandchild->line({0, 0}, {10, 10}, rgb(4, 5, 6), 2.0f);
    }
    painter.fill_circle({5, 6}, 3.5f, rgb(7, 8, 9));

    const auto& calls = painter.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, PaintCall::Kind::rect);
    EXPECT_EQ(calls[0].rect, (Rect{{1, 2}, {3, 4}}));
    EXPECT_EQ(calls[0].corner_radius, 4.0f);
    EXPECT_EQ(calls[0].clip, BLOCK);
    EXPECT_EQ(calls[1].kind, PaintCall::Kind::text);
    EXPECT_EQ(calls[1].text, "hi");
    EXPECT_EQ(calls[1].position, (Vec2{410, 5}));
    EXPECT_EQ(calls[1].family, FontFamily::monospace);
    EXPECT_EQ(calls[1].size, 13.0f);
    EXPECT_EQ(calls[1].clip, (Rect{{400, 0}, {500, 50}}));
    EXPECT_EQ(calls[2].kind, PaintCall::Kind::line);
    EXPECT_EQ(calls[2].clip, (Rect{{400, 0}, {450, 20}}));
    EXPECT_EQ(calls[2].width, 2.0f);
    EXPECT_EQ(calls[3].kind, PaintCall::Kind::circle);
    EXPECT_EQ(calls[3].radius, 3.5f);
    EXPECT_EQ(calls[3].color, rgb(7, 8, 9));
    EXPECT_EQ(calls[3].clip, BLOCK);
}

TEST(RecordingPainter, DisjointClipIsEmpty) {
    RecordingPainter painter(BLOCK);
    // Boxes that do not overlap give a clip of zero width and height rather than an inverted box.
    auto child = painter.clipped({{600, 200}, {700, 300}});
    EXPECT_EQ(child->clip_rect().width(), 0.0f);
    EXPECT_EQ(child->clip_rect().height(), 0.0f);
}

}  // namespace
}  // namespace lorvex::gui
