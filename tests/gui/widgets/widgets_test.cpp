/*
 * These tests check the widget layer inside a single central panel driven by HeadlessUi. They
 * cover wrapping and copying in selectable labels, agreement between wrap_and_measure and
 * wrap_text followed by rows_width, drawing of long wrapped labels in a scroll area, hover and
 * click reporting, popup placement and input, and the lifetime of scroll area state. Pointer and
 * key input is injected between frames, and results are read from values the frame bodies record.
 */
#include "gui/widgets/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "gui/widgets/ui.h"
#include "support/gui/headless_ui.h"

namespace lorvex::gui {
namespace {

using test::HeadlessUi;

// The text colour the labels are drawn in (the viewer's own).
constexpr Color32 kText = hex_rgb(0xcdd6f4);

// One panel filling the window, with `body` inside.
void in_panel(HeadlessUi& ui, const std::function<void()>& body) {
    // Each call is one full frame with the 8-point panel margin on every side.
    ui.frame([&] { central_panel({8.0f, 8.0f}, body); });
}

TEST(SelectableLabel, WrapsAtTheAvailableWidth) {
    HeadlessUi ui(300, 200);
    Rect one_line, wrapped, block;
    in_panel(ui, [&] {
        one_line = selectable_label(0, "short", kText);
        wrapped = selectable_label(1, std::string(20, 'w') + " " + std::string(40, 'x'), kText);
        block = selectable_label(2, "a\nb\nc", kText);
    });
    const float line = ImGui::GetFontSize();
    // One line is exactly one font size high, and three explicit lines are three.
    EXPECT_FLOAT_EQ(one_line.height(), line);
    EXPECT_GE(wrapped.height(), 2 * line);
    // Wrapping keeps within the 300-point window minus the two 8-point margins.
    EXPECT_LE(wrapped.width(), 300.0f - 16.0f);
    EXPECT_FLOAT_EQ(block.height(), 3 * line);
}

TEST(SelectableLabel, DragSelectsAndCtrlCCopies) {
    HeadlessUi ui(600, 200);
    const std::string text = "hello world";
    Rect rect;
    auto frame = [&] { in_panel(ui, [&] { rect = selectable_label(0, text, kText); }); };
    frame();
    const float hello = text_width("hello", FontFamily::body, DEFAULT_BODY_SIZE);
    const float y = (rect.min.y + rect.max.y) / 2;
    // Hover, press, drag to the end of "hello" and release each take their own frame, as a real
    // pointer would.
    ui.move_pointer(rect.min.x + 1, y);
    frame();
    ui.mouse_down(rect.min.x + 1, y);
    frame();
    ui.move_pointer(rect.min.x + hello, y);
    frame();
    ui.mouse_up();
    frame();

    // The clipboard is emptied first, so "hello" can only come from the copy.
    ImGui::SetClipboardText("");
    ImGuiIO& io = ImGui::GetIO();
    const int c = ImGui::GetKeyIndex(ImGuiKey_C);
    // Ctrl+C is set through ImGui's key array directly and released after the frame, so the copy
    // happens exactly once.
    io.KeysDown[c] = true;
    io.KeyCtrl = true;
    frame();
    io.KeysDown[c] = false;
    EXPECT_STREQ(ImGui::GetClipboardText(), "hello");

    // A click elsewhere ends the selection: Ctrl+C copies nothing more.
    ui.click(300, 150);
    frame();
    frame();
    // The sentinel must survive, showing no copy happened after the selection ended.
    ImGui::SetClipboardText("untouched");
    io.KeysDown[c] = true;
    io.KeyCtrl = true;
    frame();
    io.KeysDown[c] = false;
    EXPECT_STREQ(ImGui::GetClipboardText(), "untouched");
}

TEST(WrapAndMeasure, SameRowsAndWidthAsWrappingThenMeasuring) {
    HeadlessUi ui(400, 300);
    const std::vector<std::string> texts = {
        "", "short", "two words", "tab\tseparated\tvalues", "ends in blanks   ", "punctuation,then.more;text!",
        std::string(300, 'x'), "a\nb", std::string("zero\0char", 9), "wide 漢字漢字 text", "\t\t\t\t"};
    ui.frame([&] {
        for (const std::string& text : texts) {
            const std::string shown = display_text(text);
            // full is the text's width as a single row, the point around which wrapping changes.
            const float full = rows_width(shown, std::vector<TextRow>{{0, shown.size()}});
            // Widths around the text's own, where rounding could tell the two apart.
            for (float width : {1.0f, 40.0f, full - 2.0f, full - 1.0f, full - 0.5f, full, full + 0.5f, full + 1.0f,
                                full + 1.5f, full + 3.0f, 2000.0f}) {
                // For narrow texts, such as the empty one where full is 0, full − 2 would be below
                // 1 and is skipped.
                if (width < 1.0f) continue;
                std::vector<TextRow> wrapped, measured;
                wrap_text(shown, width, wrapped);
                const float expected = rows_width(shown, wrapped);
                const float got = wrap_and_measure(shown, width, measured);
                ASSERT_EQ(measured.size(), wrapped.size()) << text << " at " << width;
                for (size_t r = 0; r < wrapped.size(); ++r) {
                    EXPECT_EQ(measured[r].begin, wrapped[r].begin) << text << " at " << width;
                    EXPECT_EQ(measured[r].end, wrapped[r].end) << text << " at " << width;
                }
                // The widths are compared exactly, not within a tolerance.
                EXPECT_EQ(got, expected) << text << " at " << width;
            }
        }
    });
}

TEST(WrapAndMeasure, LongTextsStillMeasureTheRowsThatMayReachPastTheWidth) {
    HeadlessUi ui(400, 300);
    std::string words;
    for (int i = 0; i < 4000; ++i) words += "word" + std::to_string(i) + " ";
    // Far past the first rows: a line ending in blanks, and a character
    // wider than a tiny width.
    const std::vector<std::string> texts = {words + "\nend" + std::string(200, ' ') + "\n" + words,
                                            words + "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"};
    ui.frame([&] {
        for (const std::string& text : texts) {
            const std::string shown = display_text(text);
            for (float width : {120.0f, 300.0f}) {
                std::vector<TextRow> wrapped, measured;
                wrap_text(shown, width, wrapped);
                // The text must wrap into more than twice MEASURED_ROWS rows, so the rows past
                // that count are exercised too.
                ASSERT_GT(wrapped.size(), 2 * MEASURED_ROWS);
                const float got = wrap_and_measure(shown, width, measured);
                EXPECT_EQ(measured.size(), wrapped.size());
                EXPECT_EQ(got, rows_width(shown, wrapped)) << "at " << width;
                // Some row (the trailing blanks or a tab wider than 120 points) reaches past the
                // width, and that row's width must still be counted.
                EXPECT_GT(got, width);
            }
        }
    });
}

TEST(WrappedLabel, DrawsEveryRowInViewOfALongText) {
    HeadlessUi ui(400, 300);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "word" + std::to_string(i) + " ";
    const std::string shown = display_text(text);
    std::vector<TextRow> rows;
    Rect rect, visible;
    float scroll_to = 0;
    auto frame = [&] {
        in_panel(ui, [&] {
            scroll_area({"##test.long", false, true}, [&](const Rect& in_view) {
                visible = in_view;
                rows.clear();
                // The rows are rewrapped at the area's current width in every frame.
                wrap_text(shown, available_size().x, rows);
                rect = wrapped_label(0, shown, rows, rows_width(shown, rows), kText);
                // The scroll request is one-shot: it is issued in the frame after scroll_to is
                // set, then cleared.
                if (scroll_to > 0) scroll_to_rect({{rect.min.x, rect.min.y + scroll_to}, rect.max});
                scroll_to = 0;
            });
        });
    };
    frame();
    // 3000 words at this width must give more than 340 rows, so scrolling 300 lines down stays
    // inside the text.
    ASSERT_GT(rows.size(), 340u);
    const float line = ImGui::GetFontSize();
    // The label's height is one line per row, whether or not the rows are in view.
    EXPECT_FLOAT_EQ(rect.height(), line * static_cast<float>(rows.size()));

    // Into the middle of the text: every row band in view holds glyphs.
    scroll_to = line * 300;
    // Two frames are drawn before the draw data is read.
    frame();
    frame();
    // The label's top now lies 300 lines above the top of the view.
    ASSERT_NEAR(rect.min.y, visible.min.y - line * 300, 1.0f);
    const ImDrawData* data = ImGui::GetDrawData();
    // Each full line band in view must have at least one vertex strictly inside it, with 1 point
    // of slack on each edge, left of the view's right edge.
    for (float top = visible.min.y; top + line <= visible.max.y; top += line) {
        int glyph_vertices = 0;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.pos.y > top + 1 && v.pos.y < top + line - 1 && v.pos.x < visible.max.x) ++glyph_vertices;
        EXPECT_GT(glyph_vertices, 0) << "row band at " << top - visible.min.y;
    }
}

TEST(AllocateRect, ReportsHoverAndClicks) {
    HeadlessUi ui(400, 300);
    Allocation a;
    auto frame = [&] { in_panel(ui, [&] { a = allocate_rect(0, {100, 18}); }); };
    frame();
    EXPECT_FALSE(a.hovered);
    ui.move_pointer(a.rect.min.x + 5, a.rect.min.y + 5);
    frame();
    EXPECT_TRUE(a.hovered);
    EXPECT_FALSE(a.clicked);
    ui.click(a.rect.min.x + 5, a.rect.min.y + 5);
    frame();
    // A click spans two frames: the press is not yet a click, and the release is.
    EXPECT_FALSE(a.clicked);  // pressed
    frame();
    EXPECT_TRUE(a.clicked);   // released
    EXPECT_FLOAT_EQ(a.rect.width(), 100.0f);
    EXPECT_FLOAT_EQ(a.rect.height(), 18.0f);
}

TEST(PopupArea, StandsAtItsCornerAboveThePanels) {
    HeadlessUi ui(800, 600);
    Rect area;
    bool clicked = false;
    auto frame = [&] {
        in_panel(ui, [&] {
            area = popup_area("##test.popup", {50, 60}, [&] { clicked |= button("Press"); });
        });
    };
    // The popup is drawn for three frames before its place is read.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FLOAT_EQ(area.min.x, 50.0f);
    EXPECT_FLOAT_EQ(area.min.y, 60.0f);
    EXPECT_GT(area.width(), 20.0f);
    // Its button takes clicks although the panel lies beneath it.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The click lands inside the popup's padding, on its button, which lies above the panel.
    ui.click(area.min.x + style.WindowPadding.x + 5, area.min.y + style.WindowPadding.y + 5);
    frame();
    frame();
    EXPECT_TRUE(clicked);
}

TEST(ScrollArea, KnownOnlyWhileShown) {
    HeadlessUi ui(400, 300);
    // Before any frame has shown the area, no state exists.
    EXPECT_FALSE(scroll_area_state("##test.scroll"));
    in_panel(ui, [&] {
        scroll_area({"##test.scroll", false, true}, [](const Rect&) { plain_label("inside"); });
    });
    auto shown = scroll_area_state("##test.scroll");
    ASSERT_TRUE(shown);
    EXPECT_FLOAT_EQ(shown->offset.y, 0.0f);
    EXPECT_GT(shown->rect.height(), 200.0f);
    // One frame without the area removes its state.
    in_panel(ui, [] {});
    EXPECT_FALSE(scroll_area_state("##test.scroll"));
}

}  // namespace
}  // namespace lorvex::gui
