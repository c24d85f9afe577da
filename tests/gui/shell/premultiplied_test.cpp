#include "gui/shell/premultiplied.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "gui/painters/imgui_painter.h"
#include "gui/shell/frame_pacing.h"
#include "gui/widgets/ui.h"
#include "support/gui/headless_ui.h"

namespace lorvex::gui {
namespace {

using test::HeadlessUi;

ImU32 channels(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// The colours of the vertices of a list that lie inside `box`.
std::vector<ImU32> colours_in(const ImDrawList* list, ImVec2 min, ImVec2 max) {
    std::vector<ImU32> out;
    for (const ImDrawVert& v : list->VtxBuffer)
        if (v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y) out.push_back(v.col);
    return out;
}

TEST(PremultipliedRendering, PainterColoursStayAndImGuiColoursArePremultiplied) {
    HeadlessUi ui(400, 300);
    // No renderer here: the blending switch has nothing to switch.
    install_premultiplied_rendering([](const ImDrawList*, const ImDrawCmd*) {});
    ImDrawList* list = nullptr;
    ui.frame([&] {
        central_panel({0, 0}, [&] {
            list = ImGui::GetWindowDrawList();
            ImGuiPainter imgui_painter(list, Rect{{0, 0}, {400, 300}});
            Painter& painter = imgui_painter;
            // A painter colour whose channels exceed its alpha (linear light).
            painter.fill_rect(Rect{{10, 10}, {110, 30}}, Color32{86, 69, 107, 40});
            // ImGui's own straight colour.
            list->AddRectFilled(ImVec2(10, 100), ImVec2(110, 120), channels(200, 100, 50, 128));
            // An anti-aliased painter line: a fringe at alpha 0 keeps no colour.
            painter.line({200, 10}, {260, 60}, Color32{149, 121, 182, 128}, 2.0f);
        });
    });
    ASSERT_NE(list, nullptr);
    const auto filled = colours_in(list, ImVec2(10, 10), ImVec2(110, 30));
    ASSERT_FALSE(filled.empty());
    for (ImU32 c : filled) EXPECT_EQ(c, channels(86, 69, 107, 40));
    const auto straight = colours_in(list, ImVec2(10, 100), ImVec2(110, 120));
    ASSERT_FALSE(straight.empty());
    // 200 × 128 / 255 = 100.4, 100 × 128 / 255 = 50.2, 50 × 128 / 255 = 25.1
    for (ImU32 c : straight) EXPECT_EQ(c, channels(100, 50, 25, 128));
    int core = 0;
    for (ImU32 c : colours_in(list, ImVec2(190, 0), ImVec2(270, 70))) {
        if ((c >> IM_COL32_A_SHIFT) == 0) {
            EXPECT_EQ(c, 0u);
        } else {
            EXPECT_EQ(c, channels(149, 121, 182, 128));
            ++core;
        }
    }
    EXPECT_GT(core, 0);
}

TEST(PremultipliedRendering, FontAtlasCarriesCoverageAsColourOnce) {
    HeadlessUi ui;  // the program's own fonts, anti-aliased
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    premultiply_font_atlas(&atlas);
    premultiply_font_atlas(&atlas);  // a second pass changes nothing
    bool partial = false;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = pixels + 4 * i;
        ASSERT_EQ(p[0], p[3]);
        ASSERT_EQ(p[1], p[3]);
        ASSERT_EQ(p[2], p[3]);
        partial = partial || (p[3] > 0 && p[3] < 255);
    }
    EXPECT_TRUE(partial);
}

TEST(FramePacing, FramesFollowUntilNothingChangesThenTheLoopRests) {
    HeadlessUi ui(400, 300);
    bool request = false;
    int counter = 0;
    auto body = [&] {
        central_panel({8, 8}, [&] {
            label(std::to_string(counter), FontFamily::body, 13.0f, IM_COL32_WHITE);
            if (request) {
                ++counter;  // shown only by the next frame
                request_next_frame();
            }
        });
    };
    ui.run_until_idle(body);
    EXPECT_FALSE(ui.frame_due());

    // A frame that changed what the next one shows brings that frame.
    request = true;
    ui.frame(body);
    request = false;
    EXPECT_TRUE(ui.frame_due());
    const int ran = ui.run_until_idle(body);
    EXPECT_GE(ran, 1);
    EXPECT_LT(ran, 20);  // settles: a bounded number of frames
    EXPECT_FALSE(ui.frame_due());

    // A picture that changes by itself in every frame does not spin the loop.
    int ticks = 0;
    ui.deliver({HeadlessUi::pointer_event(20, 20)});
    const int after_input = ui.run_until_idle([&] {
        central_panel({8, 8}, [&] { label(std::to_string(++ticks), FontFamily::body, 13.0f, IM_COL32_WHITE); });
    }, 1000);
    EXPECT_LT(after_input, 20);
}

}  // namespace
}  // namespace lorvex::gui
