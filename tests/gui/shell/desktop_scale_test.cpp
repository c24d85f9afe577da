/*
 * Tests the desktop scale path: reading Xft.dpi from X resource text, turning it into a scale
 * factor, and sizing the first window in pixels. It also tests moving text glyphs onto whole
 * device pixels after ImGui has rendered. The glyph tests build a real ImGui frame through
 * TextFrame and copy its vertices. They then run align_glyphs_to_pixels over the same draw data
 * and compare the two copies index by index, which relies on the vertex order staying unchanged.
 */
#include "gui/shell/desktop_scale.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace lorvex::gui {
namespace {

TEST(DesktopScale, ReadsXftDpiFromResourceText) {
    struct Case {
        std::string resources;
        std::optional<double> dpi;
    };
    // Any entry that is malformed, not positive or not a number gives no DPI at all, and the last
    // Xft.dpi line decides even when it is the unreadable one.
    const std::vector<Case> cases = {
        {"Xft.dpi:\t192\n", 192.0},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0},
        {"Xft.dpi: 120.5", 120.5},                         // no final line break, fractional
        {"  Xft.dpi  :   96  \r\n", 96.0},                  // blanks around name and value
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0},           // the last entry wins
        {"", std::nullopt},
        {"Xft.antialias:\t1\n", std::nullopt},
        {"Xcursor.dpi:\t192\n*dpi:\t192\nXft.dpix:\t192\n", std::nullopt},  // other names
        {"Xft.dpi:\t192\nXft.dpi:\tlarge\n", std::nullopt},  // a later unreadable entry replaces it
        {"Xft.dpi:\t192px\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpi:\t-96\n", std::nullopt},
        {"Xft.dpi:\tnan\n", std::nullopt},
        {"Xft.dpi:\n", std::nullopt},
        {"Xft.dpi\t192\n", std::nullopt},  // no colon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(xft_dpi(c.resources), c.dpi);
    }
}

TEST(DesktopScale, ScaleIsDpiOver96WithinLimits) {
    EXPECT_FLOAT_EQ(scale_for_dpi(std::nullopt), 1.0f);
    EXPECT_FLOAT_EQ(scale_for_dpi(96.0), 1.0f);
    EXPECT_FLOAT_EQ(scale_for_dpi(144.0), 1.5f);
    EXPECT_FLOAT_EQ(scale_for_dpi(192.0), 2.0f);
    EXPECT_FLOAT_EQ(scale_for_dpi(120.0), 1.25f);
    EXPECT_FLOAT_EQ(scale_for_dpi(72.0), 0.75f);
    // The result is dpi / 96 held between 0.5 and 4: 10 / 96 ≈ 0.10 rises to 0.5, 1000 / 96 ≈ 10.4
    // falls to 4, and no DPI gives 1.
    EXPECT_FLOAT_EQ(scale_for_dpi(10.0), 0.5f);
    EXPECT_FLOAT_EQ(scale_for_dpi(1000.0), 4.0f);
}

TEST(DesktopScale, WindowSizeInPixelsFitsTheUsableArea) {
    struct Case {
        float scale;
        int area_width, area_height;
        int width, height;
    };
    // Each side is 1200 × 800 times the scale, then cut to the area on its own without keeping the
    // aspect. At 2.0 in 2560 × 1560, the width 2400 fits and the height 1600 becomes 1560. A zero
    // area sets no limit, so 1.25 gives 1500 × 1000.
    const std::vector<Case> cases = {
        {1.0f, 1920, 1080, 1200, 800},
        {2.0f, 3840, 2160, 2400, 1600},
        {1.5f, 2560, 1440, 1800, 1200},
        {2.0f, 2560, 1560, 2400, 1560},  // a laptop at 200 %: the height fits
        {1.0f, 1024, 740, 1024, 740},
        {1.25f, 0, 0, 1500, 1000},       // no known area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const PixelSize size = fit_window(1200.0f, 800.0f, c.scale, c.area_width, c.area_height);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

// Draw data holding one text at a point that falls between two pixels.
struct TextFrame {
    // Created in the member initializer so that the context exists before the constructor body
    // calls GetIO; the destructor destroys it.
    ImGuiContext* context = ImGui::CreateContext();
    TextFrame(float per_point) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 200);
        io.DisplayFramebufferScale = ImVec2(per_point, per_point);
        io.Fonts->Build();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        // As the fonts module does: one texel per pixel.
        io.Fonts->Fonts[0]->Scale = 1.0f / per_point;
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        list->AddRectFilled(ImVec2(3, 3), ImVec2(50, 23), IM_COL32(255, 0, 0, 255));
        // At 1.5 pixels per point the origin 7, 9 lands on 10.5, 13.5 device pixels, between
        // pixels; at 2.0 it lands on 14, 18.
        list->AddText(ImVec2(7, 9), IM_COL32_WHITE, "Wi");
        list->AddLine(ImVec2(1, 41), ImVec2(60, 41), IM_COL32_WHITE, 1.0f);
        ImGui::Render();
    }
    ~TextFrame() { ImGui::DestroyContext(context); }
    // Copies every vertex of every draw list in list order, so two copies taken around a change
    // line up index by index.
    std::vector<ImDrawVert> vertices() const {
        const ImDrawData* data = ImGui::GetDrawData();
        std::vector<ImDrawVert> all;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) all.push_back(v);
        return all;
    }
};

// Whether a vertex belongs to the quad of the glyph 'W' or 'i'.
bool glyph_vertex(const ImDrawVert& v) {
    for (ImWchar c : {ImWchar('W'), ImWchar('i')}) {
        const ImFontGlyph* g = ImGui::GetFont()->FindGlyph(c);
        // A vertex counts as part of a glyph when its texture coordinates fall inside the atlas
        // rectangle of 'W' or 'i'.
        if (v.uv.x >= g->U0 && v.uv.x <= g->U1 && v.uv.y >= g->V0 && v.uv.y <= g->V1) return true;
    }
    return false;
}

TEST(DesktopScale, GlyphsMoveOntoWholePixelsAtAFractionalScale) {
    TextFrame frame(1.5f);
    const std::vector<ImDrawVert> before = frame.vertices();
    align_glyphs_to_pixels(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
    const std::vector<ImDrawVert> after = frame.vertices();
    ASSERT_EQ(before.size(), after.size());
    int glyph_vertices = 0;
    bool moved = false;
    for (size_t i = 0; i < after.size(); ++i) {
        if (!glyph_vertex(after[i])) {
            // Shapes stay where they were drawn.
            EXPECT_EQ(after[i].pos.x, before[i].pos.x);
            EXPECT_EQ(after[i].pos.y, before[i].pos.y);
            continue;
        }
        ++glyph_vertices;
        // On a whole pixel, at most half a pixel from where it was.
        const float px = after[i].pos.x * 1.5f, py = after[i].pos.y * 1.5f;
        EXPECT_NEAR(px, std::round(px), 1e-3f);
        EXPECT_NEAR(py, std::round(py), 1e-3f);
        EXPECT_LE(std::fabs(after[i].pos.x - before[i].pos.x) * 1.5f, 0.5f + 1e-4f);
        EXPECT_LE(std::fabs(after[i].pos.y - before[i].pos.y) * 1.5f, 0.5f + 1e-4f);
        moved = moved || after[i].pos.x != before[i].pos.x || after[i].pos.y != before[i].pos.y;
    }
    // Two glyphs, 'W' and 'i', with four vertices each.
    EXPECT_EQ(glyph_vertices, 8);
    // The text at 7, 9 started between pixels.
    EXPECT_TRUE(moved);
    // Each glyph keeps its size.
    for (size_t i = 0; i + 3 < after.size(); ++i) {
        if (!glyph_vertex(after[i])) continue;
        // Vertices i and i + 2 are opposite corners of one glyph quad, so equal differences before
        // and after mean the quad moved without stretching. The i += 3 plus the loop's ++i steps
        // to the next quad.
        EXPECT_FLOAT_EQ(after[i + 2].pos.x - after[i].pos.x, before[i + 2].pos.x - before[i].pos.x);
        EXPECT_FLOAT_EQ(after[i + 2].pos.y - after[i].pos.y, before[i + 2].pos.y - before[i].pos.y);
        i += 3;
    }
}

TEST(DesktopScale, GlyphsStayPutAtAWholeScale) {
    // At a whole scale the alignment must leave every vertex, glyph or not, exactly where it was
    // drawn.
    TextFrame frame(2.0f);
    const std::vector<ImDrawVert> before = frame.vertices();
    align_glyphs_to_pixels(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
    const std::vector<ImDrawVert> after = frame.vertices();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].pos.x, before[i].pos.x);
        EXPECT_EQ(after[i].pos.y, before[i].pos.y);
    }
}

}  // namespace
}  // namespace lorvex::gui
