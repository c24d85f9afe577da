// Every character a commit may hold goes through the real atlas: noted by
// the text path, given a glyph (or the box, or no space) by the rebuild
// between frames, painted into the atlas and drawn. Characters whose glyph
// has no outline (U+FE0F and its kin) render to an empty bitmap; nothing may
// read outside one. Run under AddressSanitizer by scripts/test.

#include <gtest/gtest.h>
#include <imgui.h>
#include <unicode/uchar.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "gui/painters/imgui_painter.h"
#include "gui/text/fonts.h"
#include "gui/text/glyph_map.h"
#include "gui/widgets/ui.h"
#include "support/gui/headless_ui.h"

namespace lorvex::gui {
namespace {

using test::HeadlessUi;

constexpr float kBodySizes[] = {11, 12, 13, 14};
constexpr float kMonospaceSizes[] = {10, 11, 12, 13};

void append_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool assigned(char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return u_isdefined(static_cast<UChar32>(c)) != 0;
}

void add_assigned(std::vector<char32_t>& out, char32_t first, char32_t last) {
    for (char32_t c = first; c <= last; ++c)
        if (assigned(c)) out.push_back(c);
}

bool is_mark(char32_t c) {
    const int type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Above U+FFFF: the emoji and pictograph blocks, the tags, the variation
// selectors supplement and every combining mark.
std::vector<char32_t> supplementary_characters() {
    std::vector<char32_t> out;
    add_assigned(out, 0x1F000, 0x1FAFF);
    add_assigned(out, 0xE0000, 0xE007F);
    add_assigned(out, 0xE0100, 0xE01EF);
    for (char32_t c = 0x10000; c <= 0x3FFFF; ++c)
        if ((c < 0x1F000 || c > 0x1FAFF) && assigned(c) && is_mark(c)) out.push_back(c);
    return out;
}

// The texts that draw `characters`: short runs, so that each stays inside
// the display, and each character also right after a letter, where a
// combining mark or a selector lands as it does in a summary.
std::vector<std::string> runs_of(const std::vector<char32_t>& characters) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < characters.size(); i += 24) {
        std::string run;
        for (size_t j = i; j < std::min(characters.size(), i + 24); ++j) {
            run += 'a';
            append_utf8(characters[j], run);
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Paints every run, all at one spot of the display so that nothing is
// clipped away: in one font, or in every font of the interface.
void draw_runs(const std::vector<std::string>& runs, bool every_font) {
    central_panel({8, 8}, [&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        ImGuiPainter painter(list, Rect{{0, 0}, {1200, 800}});
        for (const std::string& run : runs) {
            if (!every_font) {
                painter.text({10, 100}, run, FontFamily::monospace, 13, {255, 255, 255, 255});
                continue;
            }
            for (float size : kBodySizes) painter.text({10, 100}, run, FontFamily::body, size, {255, 255, 255, 255});
            for (float size : kMonospaceSizes)
                painter.text({10, 200}, run, FontFamily::monospace, size, {255, 255, 255, 255});
        }
        label(runs.empty() ? std::string() : runs.front(), FontFamily::body, 13, IM_COL32_WHITE);
    });
}

const ImFontGlyph* glyph_of(const ImFont* f, char32_t c) {
    const bool stand_in = c > 0xFFFF || (c >= FIRST_STAND_IN && c <= LAST_STAND_IN);
    const char32_t id = stand_in ? stand_in_of(c) : c;
    if (id == 0) return nullptr;
    return f->FindGlyphNoFallback(static_cast<ImWchar>(id));
}

int ink_under(const ImFontGlyph* g) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int x0 = static_cast<int>(std::lround(g->U0 * atlas->TexWidth));
    const int x1 = static_cast<int>(std::lround(g->U1 * atlas->TexWidth));
    const int y0 = static_cast<int>(std::lround(g->V0 * atlas->TexHeight));
    const int y1 = static_cast<int>(std::lround(g->V1 * atlas->TexHeight));
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ink += atlas->TexPixelsAlpha8[y * atlas->TexWidth + x] != 0 ? 1 : 0;
    return ink;
}

// Each glyph that a font holds for one of `characters` lies inside the
// atlas texture, and a glyph drawn as nothing left no ink there.
void expect_glyphs_inside_the_atlas(const std::vector<char32_t>& characters) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_NE(atlas->TexPixelsAlpha8, nullptr);
    for (FontFamily family : {FontFamily::body, FontFamily::monospace})
        for (float size : family == FontFamily::body ? kBodySizes : kMonospaceSizes) {
            const ImFont* f = font(family, size);
            ASSERT_NE(f->FindGlyph(static_cast<ImWchar>(0xFFFD)), nullptr);
            for (char32_t c : characters) {
                const ImFontGlyph* g = glyph_of(f, c);
                if (g == nullptr) continue;  // drawn as the box
                ASSERT_TRUE(g->U0 >= 0 && g->U1 <= 1 && g->V0 >= 0 && g->V1 <= 1 && g->U0 <= g->U1 &&
                            g->V0 <= g->V1)
                    << std::hex << static_cast<unsigned>(c) << " at " << size;
                if (!g->Visible) {
                    EXPECT_EQ(ink_under(g), 0) << std::hex << static_cast<unsigned>(c);
                }
            }
        }
}

// Notes the characters in one frame, lets the rebuild after it give them
// glyphs, and draws them again with those glyphs.
void draw_through_the_atlas(HeadlessUi& ui, const std::vector<char32_t>& characters) {
    const std::vector<std::string> runs = runs_of(characters);
    ui.frame([&] { draw_runs(runs, false); });
    ui.frame([&] { draw_runs(runs, true); });
}

// Each block in a test of its own: they run side by side, and no atlas
// grows beyond what a repository full of one script would give.
struct Block {
    const char* name;
    char32_t first, last;  // above U+FFFF: the supplementary characters
};

void PrintTo(const Block& block, std::ostream* os) { *os << block.name; }

class EveryCharacter : public testing::TestWithParam<Block> {};

TEST_P(EveryCharacter, DrawsThroughTheAtlasWithoutReadingOutsideABitmap) {
    HeadlessUi ui;
    // Hundreds of thousands of glyph quads in one draw list, as the real
    // renderer allows.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    std::vector<char32_t> characters;
    if (GetParam().first > 0xFFFF)
        characters = supplementary_characters();
    else
        add_assigned(characters, GetParam().first, GetParam().last);
    ASSERT_FALSE(characters.empty());
    draw_through_the_atlas(ui, characters);
    expect_glyphs_inside_the_atlas(characters);
}

INSTANTIATE_TEST_SUITE_P(Blocks, EveryCharacter,
                         testing::Values(Block{"Supplementary", 0x10000, 0x10FFFF},
                                         Block{"U0000toU2FFF", 0x0000, 0x2FFF},
                                         Block{"U3000toU4DFF", 0x3000, 0x4DFF},
                                         Block{"U4E00toU73FF", 0x4E00, 0x73FF},
                                         Block{"U7400toU9FFF", 0x7400, 0x9FFF},
                                         Block{"UA000toUCFFF", 0xA000, 0xCFFF},
                                         Block{"UD000toUFFFF", 0xD000, 0xFFFF}),
                         [](const testing::TestParamInfo<Block>& info) { return std::string(info.param.name); });

// Characters without an outline at other pixel densities: every size of
// every font is rasterised again for each.
TEST(CharactersWithoutAnOutline, DrawAtEveryDensity) {
    HeadlessUi ui;
    std::vector<char32_t> characters;
    add_assigned(characters, 0x0300, 0x036F);  // combining diacritics
    add_assigned(characters, 0x200B, 0x200F);  // zero-width space, joiners, marks
    add_assigned(characters, 0x2060, 0x206F);
    add_assigned(characters, 0xFE00, 0xFE0F);  // variation selectors
    add_assigned(characters, 0xE0000, 0xE007F);  // tags
    add_assigned(characters, 0xE0100, 0xE01EF);
    characters.push_back(0x2764);  // ❤
    characters.push_back(0x2714);  // ✔
    characters.push_back(0x1F3F4);  // 🏴, a flag spelled with tags
    for (float density : {1.0f, 2.0f, 0.5f, 3.0f, 1.25f}) {
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(density, density);
        draw_through_the_atlas(ui, characters);
        expect_glyphs_inside_the_atlas(characters);
        // A selector after a heart or a check mark adds no width.
        for (FontFamily family : {FontFamily::body, FontFamily::monospace}) {
            EXPECT_FLOAT_EQ(text_width("\xe2\x9d\xa4\xef\xb8\x8f", family, 13), text_width("\xe2\x9d\xa4", family, 13))
                << density;
            EXPECT_FLOAT_EQ(text_width("\xe2\x9c\x94\xef\xb8\x8f", family, 12), text_width("\xe2\x9c\x94", family, 12))
                << density;
        }
    }
}

}  // namespace
}  // namespace lorvex::gui
