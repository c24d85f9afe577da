/*
 * These tests check the panel layout, the bottom panel's drag-resizable edge, text field focus and
 * input, key consumption, UTF-8 checking and the system font lookup through a HeadlessUi. Each
 * test drives frames and injects pointer, key and typed input between them, then reads the
 * responses recorded during the frame. Panels are laid out in the order they are called within a
 * frame.
 */
#include "gui/widgets/ui.h"

#include <gtest/gtest.h>

#include "support/gui/headless_ui.h"

namespace lorvex::gui {
namespace {

using test::HeadlessUi;

TEST(Panels, TopBottomAndCentralShareTheDisplay) {
    HeadlessUi ui(1200, 800);
    PanelResponse top, bottom, center;
    ui.frame([&] {
        // Top first, then bottom, then central, which gets what is left. On an 800-high display,
        // top spans 0–28 and bottom 500–800, leaving 28–500 for central.
        top = top_panel("##top", 28.0f, {8, 2}, [] {});
        // The pair gives the default height (300) and the smallest height (100).
        bottom = bottom_panel("##bottom", {300.0f, 100.0f}, {4, 0}, [] {});
        center = central_panel({8, 8}, [] {});
    });
    EXPECT_FLOAT_EQ(top.min.y, 0.0f);
    EXPECT_FLOAT_EQ(top.height(), 28.0f);
    EXPECT_FLOAT_EQ(bottom.height(), 300.0f);
    EXPECT_FLOAT_EQ(bottom.max.y, 800.0f);
    EXPECT_FLOAT_EQ(center.min.y, 28.0f);
    EXPECT_FLOAT_EQ(center.max.y, 500.0f);
    EXPECT_FLOAT_EQ(center.width(), 1200.0f);
}

TEST(Panels, BottomEdgeDragResizesWithinLimitsAndIsRemembered) {
    HeadlessUi ui(1200, 800);
    PanelResponse bottom;
    auto frame = [&](float default_height) {
        ui.frame([&] {
            top_panel("##top", 28.0f, {8, 2}, [] {});
            bottom = bottom_panel("##bottom", {default_height, 100.0f}, {4, 0}, [] {});
            central_panel({8, 8}, [] {});
        });
    };
    frame(300.0f);
    // Pressing at y 501 lands just inside the panel's upper edge at 500.
    ui.mouse_down(600, 501);  // on the panel's upper edge at y = 500
    frame(300.0f);
    EXPECT_TRUE(bottom.edge_dragged);
    // Moving up 50 points from the press gives 300 + 50 = 350. The height is checked after two
    // frames.
    ui.move_pointer(600, 451);
    frame(300.0f);
    frame(300.0f);
    EXPECT_TRUE(bottom.edge_dragged);
    EXPECT_FLOAT_EQ(bottom.height(), 350.0f);
    // A pointer near the bottom would leave a few points, but the height is held at its floor of
    // 100.
    ui.move_pointer(600, 790);  // far below the floor of 100
    frame(300.0f);
    frame(300.0f);
    EXPECT_FLOAT_EQ(bottom.height(), 100.0f);
    ui.mouse_up();
    frame(300.0f);  // the release frame still follows the pointer
    EXPECT_TRUE(bottom.edge_dragged);
    EXPECT_FLOAT_EQ(bottom.height(), 100.0f);
    frame(300.0f);
    EXPECT_FALSE(bottom.edge_dragged);
    // The height is remembered from earlier frames, so a new default of 500 has no effect.
    frame(500.0f);  // the default applies only in the first frame
    EXPECT_FLOAT_EQ(bottom.height(), 100.0f);
}

TEST(TextField, FocusRequestTakesThisFramesTypedTextAndKeepsOldText) {
    HeadlessUi ui;
    const ImGuiID id = fixed_id("search");
    std::string text = "ab";
    TextFieldResponse response;
    bool focused_before = true, typed = false;
    auto frame = [&] {
        ui.frame([&] {
            central_panel({8, 8}, [&] {
                focused_before = has_focus(id);
                typed = typed_text_this_frame();
                // This is the viewer's pattern: typing into an unfocused field requests focus in
                // the same frame.
                if (!focused_before && typed) request_focus(id);
                response = text_field(id, text, "Search", 200, FontFamily::monospace, 13);
            });
        });
    };
    frame();
    EXPECT_FALSE(response.has_focus);
    ui.type("c\xc3\xa9");
    frame();
    EXPECT_FALSE(focused_before);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(response.changed);
    EXPECT_TRUE(response.has_focus);
    // The old "ab" is kept and the typed text is appended, not substituted.
    EXPECT_EQ(text, "abc\xc3\xa9");
    ui.type("d");
    frame();
    EXPECT_TRUE(focused_before);
    EXPECT_EQ(text, "abc\xc3\xa9" "d");

    // Enter is reported and the field keeps the focus.
    ui.press(HeadlessUi::Key::enter);
    frame();
    // enter_pressed lasts only the frame of the press. Focus stays on the field afterward.
    EXPECT_TRUE(response.enter_pressed);
    EXPECT_TRUE(response.has_focus);
    frame();
    EXPECT_FALSE(response.enter_pressed);
    EXPECT_TRUE(has_focus(id) || response.has_focus);
}

TEST(Keys, ConsumedPressIsSeenByNobodyElse) {
    HeadlessUi ui;
    bool before = false, after = false, ctrl = false;
    // The press is queued before the frame, with Ctrl held.
    ui.press(HeadlessUi::Key::down, /*ctrl=*/true);
    ui.frame([&] {
        before = key_pressed(Key::down);
        ctrl = command_held();
        // After consume_key, later queries in the same frame see no press.
        consume_key(Key::down);
        after = key_pressed(Key::down);
    });
    EXPECT_TRUE(before);
    EXPECT_TRUE(ctrl);
    EXPECT_FALSE(after);
    ui.frame([&] { before = key_pressed(Key::down); });
    // A press is reported only in the frame it arrives.
    EXPECT_FALSE(before);
}

TEST(Text, InvalidUtf8NeverReachesTheToolkitAndWidthsGrowWithText) {
    EXPECT_EQ(display_text("ok \xce\xb1"), "ok \xce\xb1");
    // Invalid UTF-8 yields an empty string, not a partly shown one.
    EXPECT_EQ(display_text("bad \xff"), "");
    HeadlessUi ui;
    float one = 0, two = 0;
    ui.frame([&] {
        one = text_width("m", FontFamily::monospace, 13);
        two = text_width("mm", FontFamily::monospace, 13);
    });
    EXPECT_GT(one, 0.0f);
    // In a monospace font, "mm" is exactly twice "m".
    EXPECT_FLOAT_EQ(two, 2 * one);
}

TEST(Fonts, BothFamiliesComeFromSystemFonts) {
    EXPECT_FALSE(find_font_file("monospace").empty());
    EXPECT_FALSE(find_font_file("sans-serif").empty());
    HeadlessUi ui;
    ui.frame([&] {
        EXPECT_NE(font(FontFamily::monospace, 13), font(FontFamily::body, 13));
        // At density 1 the pixel size equals the requested size in points.
        EXPECT_FLOAT_EQ(font(FontFamily::monospace, 10)->FontSize, 10.0f);
        EXPECT_FLOAT_EQ(font(FontFamily::body, 14)->FontSize, 14.0f);
    });
}

}  // namespace
}  // namespace lorvex::gui
