// Glyph coverage on demand, stand-ins for characters above U+FFFF, the
// replacement box and the display's pixel density, through the real atlas.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/painters/imgui_painter.h"
#include "gui/text/fonts.h"
#include "gui/text/glyph_map.h"
#include "gui/widgets/ui.h"
#include "support/gui/headless_ui.h"

namespace lorvex::gui {
namespace {

using test::HeadlessUi;

// The glyph ImGui finds for a character of the original text; null when the
// font has none (ImGui would then draw its fallback).
const ImFontGlyph* glyph_of(const ImFont* f, char32_t c) {
    const bool stand_in = c > 0xFFFF || (c >= FIRST_STAND_IN && c <= LAST_STAND_IN);
    const char32_t id = stand_in ? stand_in_of(c) : c;
    if (id == 0) return nullptr;
    return f->FindGlyphNoFallback(static_cast<ImWchar>(id));
}

// Pixels with ink in the atlas under a glyph.
int inked_pixels(const ImFontGlyph* g) {
    // This reads ImGui's shared atlas, so it must run after a frame has rebuilt the atlas with the
    // glyph in it.
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const unsigned char* alpha = atlas->TexPixelsAlpha8;
    // With no 8-bit alpha texture it reports no ink, so the expectations that need more than a few
    // inked pixels fail instead of reading through a null pointer.
    if (alpha == nullptr) return 0;
    // The glyph's UVs run from 0 to 1 over the texture, so multiplying by the texture size gives
    // its pixel rectangle. For example, U0 0.25 on a 512-wide atlas gives x0 = 128.
    const int x0 = static_cast<int>(std::lround(g->U0 * atlas->TexWidth));
    const int x1 = static_cast<int>(std::lround(g->U1 * atlas->TexWidth));
    const int y0 = static_cast<int>(std::lround(g->V0 * atlas->TexHeight));
    const int y1 = static_cast<int>(std::lround(g->V1 * atlas->TexHeight));
    // A pixel counts as ink only when its alpha is above 64 of 255.
    int inked = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) inked += alpha[y * atlas->TexWidth + x] > 64 ? 1 : 0;
    return inked;
}

// The font's box for characters it cannot draw is its U+FFFD glyph, the Unicode replacement
// character.
bool is_box(const ImFontGlyph* g) { return g != nullptr && g->Codepoint == 0xFFFD; }

// A row's texts as the commit list draws them: summary and author.
const char* const kSummary =
    "\xe4\xbf\xae\xe5\xa4\x8d\xe9\xbe\x98 "          // 修复龘
    "\xd0\x98\xd1\x81\xd0\xbf\xd1\x80 "              // Испр
    "\xce\x94\xce\xbf\xce\xbc\xce\xae "              // Δομή
    "\xf0\x9f\x90\x9b\xf0\x9f\x9a\x80";              // 🐛🚀
const char32_t kSummaryCharacters[] = {0x4FEE, 0x590D, 0x9F98, 0x0418, 0x0441, 0x043F, 0x0440,
                                       0x0394, 0x03BF, 0x03BC, 0x03AE, 0x1F41B, 0x1F680};

// The first frame meets characters the atlas lacks and asks for exactly one repaint. The next
// frame must find every one of them at both sizes the row uses. A third frame must cost nothing
// more.
TEST(Coverage, CharactersOfADrawnRowAreInTheAtlasByTheNextFrameAfterOneRepaint) {
    HeadlessUi ui;
    // Repaints are counted from here, so only requests caused by drawing the row are measured.
    const int repaints_before = ui.repaints_requested();
    auto draw_row = [&] {
        central_panel({8, 8}, [&] {
            label(kSummary, FontFamily::monospace, 13, IM_COL32_WHITE);
            label("\xe7\x8e\x8b\xe9\xbe\x98 \xf0\x9f\x94\xa5", FontFamily::monospace, 12, IM_COL32_WHITE);  // 王龘 🔥
        });
    };
    ui.frame(draw_row);
    // A single repaint covers every missing character of both labels at both sizes, not one
    // repaint per character.
    EXPECT_EQ(ui.repaints_requested(), repaints_before + 1);

    // The flag proves the checking body ran to its end. An ASSERT inside the lambda only returns
    // from the lambda, which would leave the flag false.
    bool checked = false;
    ui.frame([&] {
        draw_row();
        // 12 and 13 are the two sizes draw_row uses; each has its own ImFont.
        for (float size : {12.0f, 13.0f}) {
            const ImFont* f = font(FontFamily::monospace, size);
            for (char32_t c : kSummaryCharacters) {
                const ImFontGlyph* g = glyph_of(f, c);
                ASSERT_NE(g, nullptr) << std::hex << static_cast<unsigned>(c) << " at " << size;
                EXPECT_FALSE(is_box(g)) << std::hex << static_cast<unsigned>(c);
                EXPECT_GT(g->AdvanceX, 0.0f);
                // More than 3 inked pixels shows the glyph was really rasterised, not just given
                // an empty slot with an advance.
                EXPECT_GT(inked_pixels(g), 3) << std::hex << static_cast<unsigned>(c);
            }
        }
        checked = true;
    });
    EXPECT_TRUE(checked);
    // Nothing new: a normal frame neither rebuilds nor asks for a repaint.
    ui.frame(draw_row);
    EXPECT_EQ(ui.repaints_requested(), repaints_before + 1);
}

TEST(Coverage, SearchIconDrawsAMagnifyingGlassGlyph) {
    HeadlessUi ui;
    const std::string icon = "\xf0\x9f\x94\x8d";  // U+1F50D
    // The first frame only draws the icon, so its glyph is added before the next frame checks it.
    ui.frame([&] { central_panel({8, 8}, [&] { label(icon, FontFamily::body, 14, IM_COL32_WHITE); }); });
    ui.frame([&] {
        const ImFont* f = font(FontFamily::body, 14);
        const std::string shown = display_text(icon);
        EXPECT_EQ(shown.size(), 3u);  // one character within 16 bits
        const ImFontGlyph* g = glyph_of(f, 0x1F50D);
        ASSERT_NE(g, nullptr);
        // A glyph equal to FallbackGlyph would mean ImGui fell back instead of finding the icon.
        EXPECT_NE(g, f->FallbackGlyph);
        EXPECT_FALSE(is_box(g));
        EXPECT_GT(inked_pixels(g), 10);
        // The glyph stands on the line like the letters around it.
        const ImFontGlyph* letter = f->FindGlyphNoFallback('o');
        ASSERT_NE(letter, nullptr);
        // The first two checks require the glyph's vertical span to overlap the letter's. The last
        // two keep it within the line's height, with a 2-pixel margin.
        EXPECT_LT(g->Y0, letter->Y1);
        EXPECT_GT(g->Y1, letter->Y0);
        EXPECT_LE(g->Y1, f->FontSize + 2);
        EXPECT_GE(g->Y0, -2.0f);
    });
}

TEST(Coverage, WidthOfAMappedTextIsTheSumOfItsGlyphAdvances) {
    HeadlessUi ui;
    const std::string text = "a\xf0\x9f\x90\x9b\xd0\xb6\xe4\xbf\xae\xf0\x9f\x9a\x80 z";  // a🐛ж修🚀 z
    ui.frame([&] { central_panel({8, 8}, [&] { label(text, FontFamily::monospace, 13, IM_COL32_WHITE); }); });
    ui.frame([&] {
        for (FontFamily family : {FontFamily::monospace, FontFamily::body}) {
            const ImFont* f = font(family, 13);
            // Advances are in atlas pixels, and scale turns them into points. At density 1,
            // FontSize equals the points and scale is 1; at density 2, 13 points are rasterised at
            // 26 pixels and scale is 0.5.
            const float scale = font_points(f) / f->FontSize;
            float sum = 0;
            // These are the characters of `text` in order, the two above U+FFFF among them, each
            // resolved as text_width would resolve it.
            for (char32_t c : {U'a', char32_t(0x1F41B), char32_t(0x0436), char32_t(0x4FEE), char32_t(0x1F680), U' ', U'z'}) {
                const ImFontGlyph* g = glyph_of(f, c);
                ASSERT_NE(g, nullptr) << std::hex << static_cast<unsigned>(c);
                sum += g->AdvanceX * scale;
            }
            // text_width must come out as the plain sum of scaled advances. No kerning or extra
            // spacing is expected.
            EXPECT_NEAR(text_width(text, family, 13), sum, 1e-3);
            // Comparing with "a z" shows that the four mapped characters add width instead of
            // vanishing.
            EXPECT_GT(sum, text_width("a z", family, 13));
        }
    });
}

TEST(Coverage, CharactersNoFontHasDrawAVisibleBox) {
    HeadlessUi ui;
    // U+0378 is unassigned; U+10FFFD is private use that no installed font has.
    const std::string text = "\xcd\xb8\xf4\x8f\xbf\xbd";
    ui.frame([&] { central_panel({8, 8}, [&] { label(text, FontFamily::monospace, 13, IM_COL32_WHITE); }); });
    ui.frame([&] {
        const ImFont* f = font(FontFamily::monospace, 13);
        // The fallback must be the U+FFFD box, and it must be visible and really inked, so missing
        // characters show up on screen.
        ASSERT_TRUE(is_box(f->FallbackGlyph));
        EXPECT_TRUE(f->FallbackGlyph->Visible);
        EXPECT_GT(inked_pixels(f->FallbackGlyph), 10);
        const std::string shown = display_text(text);
        ImWchar first = 0, second = 0;
        unsigned int c = 0;
        const char* p = shown.c_str();
        // ImTextCharFromUtf8 returns the number of bytes it consumed, so adding it moves p to the
        // second character of the mapped text.
        p += ImTextCharFromUtf8(&c, p, nullptr);
        first = static_cast<ImWchar>(c);
        ImTextCharFromUtf8(&c, p, nullptr);
        second = static_cast<ImWchar>(c);
        // Both shown characters, whatever display_text turned them into, must resolve to the same
        // box.
        EXPECT_EQ(f->FindGlyph(first), f->FallbackGlyph);
        EXPECT_EQ(f->FindGlyph(second), f->FallbackGlyph);
        // No points scale is applied here because at the default density pixels and points are
        // equal. Two boxes are exactly two fallback advances.
        EXPECT_FLOAT_EQ(text_width(text, FontFamily::monospace, 13), 2 * f->FallbackGlyph->AdvanceX);
    });
}

TEST(Coverage, IgnorableCharactersNoFontHasTakeNoSpace) {
    HeadlessUi ui;
    const std::string tagged = "a\xf3\xa0\x80\x81" "b";  // U+E0001 LANGUAGE TAG between two letters
    ui.frame([&] { central_panel({8, 8}, [&] { label(tagged, FontFamily::body, 13, IM_COL32_WHITE); }); });
    ui.frame([&] {
        // Equal widths mean the tag character adds nothing, not even a box.
        EXPECT_FLOAT_EQ(text_width(tagged, FontFamily::body, 13), text_width("ab", FontFamily::body, 13));
    });
}

TEST(Density, FontsAreRasterisedAtThePixelDensityWhileSizesStayInPoints) {
    HeadlessUi ui;
    float width_1x = 0, width_2x = 0, size_in_frame = 0;
    const std::string text = "Hello \xf0\x9f\x90\x9b";
    ui.frame([&] { width_1x = text_width(text, FontFamily::body, 13); });  // notes the emoji
    ui.frame([&] { width_1x = text_width(text, FontFamily::body, 13); });
    // The letter's height in atlas pixels at density 1 is taken after the two frames above.
    const float height_1x = font(FontFamily::body, 13)->FindGlyph('H')->Y1 - font(FontFamily::body, 13)->FindGlyph('H')->Y0;

    // Setting a framebuffer scale of 2 makes the next frame rebuild the fonts at twice the pixels.
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2, 2);
    ui.frame([&] {
        width_2x = text_width(text, FontFamily::body, 13);
        ImGui::PushFont(font(FontFamily::body, 13));
        size_in_frame = ImGui::GetFontSize();
        ImGui::PopFont();
    });
    const ImFont* f = font(FontFamily::body, 13);
    // 13 points at density 2 are rasterised at 26 pixels, yet font_points still reports 13.
    EXPECT_FLOAT_EQ(f->FontSize, 26.0f);
    EXPECT_FLOAT_EQ(font_points(f), 13.0f);
    // Inside a frame, ImGui's current font size is in points, so layout code keeps working in
    // points.
    EXPECT_FLOAT_EQ(size_in_frame, 13.0f);
    // Every family and size is rebuilt at the new density: monospace 10 becomes 20 pixels.
    EXPECT_FLOAT_EQ(font(FontFamily::monospace, 10)->FontSize, 20.0f);
    // Twice the pixels for the same text in points; hinting moves widths a little.
    const float height_2x = f->FindGlyph('H')->Y1 - f->FindGlyph('H')->Y0;
    // Hinting at the larger size may shift the letter's height by up to 2 pixels.
    EXPECT_NEAR(height_2x, 2 * height_1x, 2.0f);
    EXPECT_NEAR(width_2x, width_1x, 0.1f * width_1x);
    // Characters noted before the rebuild are still in the rebuilt atlas.
    EXPECT_NE(glyph_of(f, 0x1F41B), nullptr);

    // Going back to density 1 restores 13-pixel fonts after one empty frame, so later tests in
    // this process start from density 1.
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(1, 1);
    ui.frame([] {});
    EXPECT_FLOAT_EQ(font(FontFamily::body, 13)->FontSize, 13.0f);
}

// The height in points of the last glyph quad that a painter text added.
float painted_glyph_height(HeadlessUi& ui) {
    float height = 0;
    ui.frame([&] {
        central_panel({8, 8}, [&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            ImGuiPainter painter(list, Rect{{0, 0}, {1000, 1000}});
            painter.text({100, 100}, "H", FontFamily::monospace, 13, Color32{255, 255, 255, 255});
            // A glyph is one quad of four vertices, so the last four vertices of the list belong
            // to the "H" just painted. The ASSERT only leaves the lambda, which leaves a height of
            // 0.
            ASSERT_GE(list->VtxBuffer.Size, 4);
            // The sentinels are overwritten by the first vertex's y.
            float top = 1e9f, bottom = -1e9f;
            for (int i = list->VtxBuffer.Size - 4; i < list->VtxBuffer.Size; ++i) {
                top = std::min(top, list->VtxBuffer[i].pos.y);
                bottom = std::max(bottom, list->VtxBuffer[i].pos.y);
            }
            // Vertex positions are in points, so this is the glyph's height in points.
            height = bottom - top;
        });
    });
    return height;
}

TEST(Density, PainterTextKeepsItsSizeInPoints) {
    HeadlessUi ui;
    const float at_1x = painted_glyph_height(ui);
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2, 2);
    const float at_2x = painted_glyph_height(ui);
    EXPECT_GT(at_1x, 5.0f);
    // The glyph's height must stay within a point of its density-1 height even though its pixels
    // doubled.
    EXPECT_NEAR(at_2x, at_1x, 1.0f);
}

TEST(TextField, TypedPastedAndCopiedCharactersKeepTheirOriginalForm) {
    HeadlessUi ui;
    const ImGuiID id = fixed_id("search");
    std::string text = "ab";
    TextFieldResponse response;
    auto frame = [&] {
        ui.frame([&] {
            central_panel({8, 8}, [&] {
                // As the viewer does: typing moves the focus into the field.
                if (!has_focus(id) && typed_text_this_frame()) request_focus(id);
                response = text_field(id, text, "\xf0\x9f\x94\x8d Search", 300, FontFamily::monospace, 13);
            });
        });
    };
    frame();
    // The text arrives while the field is not focused. The focus request in the same frame must
    // still let the field take it.
    ui.type("\xf0\x9f\x90\x9b\xe4\xbf\xae");  // 🐛修, as the window system delivers them
    frame();
    ASSERT_TRUE(response.has_focus);
    EXPECT_TRUE(response.changed);
    EXPECT_EQ(text, "ab\xf0\x9f\x90\x9b\xe4\xbf\xae");

    // Typing into the focused field, a stand-in among other characters.
    ui.type("x\xf0\x9f\x94\xa5y");  // x🔥y
    frame();
    EXPECT_TRUE(response.changed);
    EXPECT_EQ(text, "ab\xf0\x9f\x90\x9b\xe4\xbf\xaex\xf0\x9f\x94\xa5y");

    // Pasted text, including the private-use character, is appended in its original bytes.
    ui.set_clipboard("\xf0\x9f\x9a\x80\xee\x82\xa0");  // 🚀 and private-use U+E0A0
    ui.press(HeadlessUi::Key::v, /*ctrl=*/true);
    frame();
    EXPECT_EQ(text, "ab\xf0\x9f\x90\x9b\xe4\xbf\xaex\xf0\x9f\x94\xa5y\xf0\x9f\x9a\x80\xee\x82\xa0");

    ui.press(HeadlessUi::Key::a, /*ctrl=*/true);
    frame();
    ui.press(HeadlessUi::Key::c, /*ctrl=*/true);
    frame();
    EXPECT_EQ(ui.clipboard(), text);

    // Typed text replaces the selection, as ImGui's own typing does.
    ui.press(HeadlessUi::Key::a, /*ctrl=*/true);
    frame();
    ui.type("\xf0\x9f\x90\x9b");
    frame();
    EXPECT_EQ(text, "\xf0\x9f\x90\x9b");
}

}  // namespace
}  // namespace lorvex::gui
