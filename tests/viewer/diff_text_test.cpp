#include "viewer/diff_text.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/text/fonts.h"
#include "gui/painters/imgui_painter.h"
#include "gui/widgets/ui.h"
#include "gui/widgets/widgets.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"
#include "viewer/diff_panel.h"

namespace lorvex {
namespace {

using test::HeadlessUi;

TEST(DiffLineColors, OnePerKind) {
    EXPECT_EQ(diff_line_color(DiffLineKind::context), hex_rgb(0xcdd6f4));
    EXPECT_EQ(diff_line_color(DiffLineKind::added), hex_rgb(0xa6e3a1));
    EXPECT_EQ(diff_line_color(DiffLineKind::removed), hex_rgb(0xf38ba8));
    EXPECT_EQ(diff_line_color(DiffLineKind::hunk_header), hex_rgb(0x89b4fa));
    EXPECT_EQ(diff_line_color(DiffLineKind::commit_header), hex_rgb(0xcba6f7));
    EXPECT_EQ(diff_line_color(DiffLineKind::file_header), hex_rgb(0xcba6f7));
    EXPECT_EQ(diff_line_color(DiffLineKind::path_header), hex_rgb(0xf9e2af));
    EXPECT_EQ(diff_line_color(DiffLineKind::stat), hex_rgb(0x6c7086));
}

struct Shape {
    const char* name;
    std::string text;
};

// Line shapes that wrap and measure differently.
std::vector<Shape> shapes() {
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + (i % 7 == 0 ? ", " : " ");
    return {
        {"empty", ""},
        {"short", "+int main() { return 0; }"},
        {"long wrapping", "+" + words},
        {"long without blanks", std::string(700, 'x')},
        {"trailing blanks", "-end" + std::string(300, ' ')},
        {"tab-filled", "\t\tif (x)\t{\t\treturn;\t}" + std::string(60, '\t') + "y"},
        {"only tabs", std::string(500, '\t')},
        {"wide characters", "+" + [] { std::string s; for (int i = 0; i < 120; ++i) s += "漢字 "; return s; }()},
        {"above U+FFFF", "+😀 emoji 😀😀 " + std::string(50, 'e') + " 𝄞"},
        {"invalid UTF-8", "+bad \xff\xfe bytes"},
        {"header block", "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x"},
    };
}

// A diff of `count` lines cycling through the shapes.
std::vector<DiffLine> synthetic_diff(size_t count) {
    const auto all = shapes();
    std::vector<DiffLine> lines;
    for (size_t i = 0; i < count; ++i) {
        const Shape& shape = all[i % all.size()];
        lines.push_back({shape.text, static_cast<DiffLineKind>(i % 8)});
    }
    return lines;
}

// Where things stood in one frame of the diff text, relative to the start of
// the area's content.
struct Layout {
    std::vector<float> tops, heights, widths;
    float content_height = 0, content_width = 0;
    float visible_height = 0;
};

// The diff text's scroll area in a panel that fills the window, as the diff
// panel shows it; `body` fills it and may record the layout.
void area_frame(HeadlessUi& ui, const std::function<void(const gui::Rect&)>& body) {
    ui.frame([&] {
        gui::central_panel({8.0f, 8.0f}, [&] {
            gui::with_font(gui::FontFamily::monospace, DIFF_FONT_SIZE, [&] {
                gui::ScrollAreaOptions options;
                options.id = DIFF_SCROLL_ID;
                options.horizontal = true;
                options.vertical = true;
                gui::scroll_area(options, body);
            });
        });
    });
}

void record_content(Layout& layout, gui::Vec2 start) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    layout.content_height = window->DC.CursorMaxPos.y - start.y;
    layout.content_width = window->DC.CursorMaxPos.x - start.x;
}

// Every line drawn as a label, one after the other, as before the view kept
// its layout; scrolls to `target` when given.
Layout draw_every_line(HeadlessUi& ui, const std::vector<DiffLine>& lines, std::optional<size_t> target = {}) {
    Layout layout;
    area_frame(ui, [&](const gui::Rect&) {
        const gui::Vec2 start = gui::cursor_position();
        for (size_t i = 0; i < lines.size(); ++i) {
            const gui::Rect rect = gui::selectable_label(static_cast<int>(i), lines[i].text, diff_line_color(lines[i].kind));
            if (target && *target == i) gui::scroll_to_rect(rect);
            layout.tops.push_back(rect.min.y - start.y);
            layout.heights.push_back(rect.height());
            layout.widths.push_back(rect.width());
        }
        record_content(layout, start);
    });
    return layout;
}

Layout draw_view(HeadlessUi& ui, const std::vector<DiffLine>& lines, DiffTextLayout& kept,
                 std::optional<uint64_t> target = {}) {
    Layout layout;
    area_frame(ui, [&](const gui::Rect& visible) {
        const gui::Vec2 start = gui::cursor_position();
        show_diff_lines(lines, target, kept, visible);
        layout.visible_height = visible.height();
        for (size_t i = 0; i < kept.size(); ++i) {
            layout.tops.push_back(static_cast<float>(kept.top(i)));
            layout.heights.push_back(kept.height(i));
            layout.widths.push_back(kept.width(i));
        }
        record_content(layout, start);
    });
    return layout;
}

float scroll_offset() { return gui::scroll_area_state(DIFF_SCROLL_ID).value().offset.y; }

TEST(DiffTextLayout, PositionsAndTotalHeightEqualDrawingEveryLine) {
    const std::vector<DiffLine> lines = synthetic_diff(1500);
    const auto all = shapes();
    for (float density : {1.0f, 1.5f, 2.0f}) {
        HeadlessUi ui(1200, 400);
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(density, density);
        for (float width : {1200.0f, 640.0f, 260.0f}) {
            SCOPED_TRACE("density " + std::to_string(density) + ", window width " + std::to_string(width));
            ImGui::GetIO().DisplaySize.x = width;
            // Until the glyphs of every character are in the atlas and the
            // scroll bars have settled.
            for (int i = 0; i < 4; ++i) draw_every_line(ui, lines);
            const Layout drawn = draw_every_line(ui, lines);
            DiffTextLayout kept;
            draw_view(ui, lines, kept);
            const Layout view = draw_view(ui, lines, kept);

            ASSERT_EQ(view.tops.size(), lines.size());
            EXPECT_FLOAT_EQ(view.content_height, drawn.content_height);
            EXPECT_FLOAT_EQ(view.content_width, drawn.content_width);
            EXPECT_GT(drawn.content_height, 1500.0f * 13.0f);
            size_t mismatches = 0;
            for (size_t i = 0; i < lines.size() && mismatches < 5; ++i) {
                // A drawn label's height is measured between two screen
                // positions: a fractional height comes back a little off.
                const bool same = view.tops[i] == drawn.tops[i] &&
                                  std::fabs(view.heights[i] - drawn.heights[i]) < 0.01f &&
                                  view.widths[i] == drawn.widths[i];
                if (same) continue;
                ++mismatches;
                ADD_FAILURE() << "line " << i << " (" << all[i % all.size()].name << "): top " << view.tops[i]
                              << " height " << view.heights[i] << " width " << view.widths[i] << ", drawn top "
                              << drawn.tops[i] << " height " << drawn.heights[i] << " width " << drawn.widths[i];
            }

            // Scrolling to a line lands where it lands with every line drawn:
            // at its top, or where the last line ends at the bottom. (With
            // a row height of a fraction of a point, lines drawn above the
            // window's top edge were placed a point apart from those below
            // it, so drawing every line gives another layout at every scroll
            // offset; the kept layout is the one drawn from the top.)
            const bool whole_rows = std::floor(view.heights[1]) == view.heights[1];
            for (size_t target : {size_t{777}, lines.size() - 3}) {
                float drawn_offset = 0;
                if (whole_rows) {
                    draw_every_line(ui, lines, target);
                    draw_every_line(ui, lines);
                    drawn_offset = scroll_offset();
                } else {
                    drawn_offset = std::min(drawn.tops[target], std::floor(drawn.content_height - view.visible_height));
                }
                draw_view(ui, lines, kept, 0);
                draw_view(ui, lines, kept);
                ASSERT_EQ(scroll_offset(), 0.0f);
                draw_view(ui, lines, kept, target);
                draw_view(ui, lines, kept);
                EXPECT_NEAR(scroll_offset(), drawn_offset, whole_rows ? 0.0f : 1.0f) << "target " << target;
                EXPECT_GT(drawn_offset, 0.0f);
            }
            draw_view(ui, lines, kept, 0);
        }
    }
}

// Premultiplied vertex colours of the draw data inside a band of heights.
int vertices_with_color(ImU32 color, float x0, float x1, float y0, float y1) {
    const ImDrawData* data = ImGui::GetDrawData();
    int count = 0;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == color && v.pos.x >= x0 && v.pos.x <= x1 && v.pos.y >= y0 && v.pos.y <= y1) ++count;
    return count;
}

// 400 files of 30 lines each; a file's patch starts with its yellow path
// line, and some of its lines wrap.
DiffView many_files() {
    DiffView diff;
    for (int f = 0; f < 400; ++f) {
        FileEntry file;
        file.path = "dir/file" + std::to_string(f) + ".txt";
        file.additions = 1;
        file.first_line = diff.lines.size();
        diff.files.push_back(file);
        diff.lines.push_back({"file " + std::to_string(f), DiffLineKind::path_header});
        for (int l = 1; l < 30; ++l) {
            std::string text = " line " + std::to_string(l);
            if (l % 5 == 0) text += " " + std::string(400, 'w');
            diff.lines.push_back({text, DiffLineKind::context});
        }
    }
    return diff;
}

TEST(DiffTextView, FileRowClickPutsTheFilesFirstLineAtTheTop) {
    HeadlessUi ui;
    AppState state;
    state.diff = many_files();
    auto frame = [&] { ui.frame([&] { app_update(state); }); };
    for (int i = 0; i < 3; ++i) frame();
    auto list = gui::scroll_area_state(FILE_LIST_SCROLL_ID);
    ASSERT_TRUE(list);

    // Far down the list, among rows never drawn before.
    ui.move_pointer(list->rect.min.x + 40, list->rect.min.y + 40);
    for (int i = 0; i < 40; ++i) {
        ui.scroll_wheel(-1.0f);
        frame();
    }
    list = gui::scroll_area_state(FILE_LIST_SCROLL_ID);
    const float step = FILE_ROW_HEIGHT + ImGui::GetStyle().ItemSpacing.y;
    const auto row = static_cast<size_t>((list->offset.y + 60) / step);
    ASSERT_GT(row, 50u);
    ASSERT_LT(row, 350u);
    const float row_y = list->rect.min.y - list->offset.y + step * static_cast<float>(row) + FILE_ROW_HEIGHT / 2;
    ui.click(list->rect.min.x + 40, row_y);
    frame();
    frame();
    EXPECT_FALSE(state.diff_scroll_target);
    frame();

    const auto text = gui::scroll_area_state(DIFF_SCROLL_ID);
    ASSERT_TRUE(text);
    const uint64_t first_line = state.diff.files[row].first_line;
    EXPECT_FLOAT_EQ(text->offset.y, static_cast<float>(state.diff_text.top(first_line)));
    // Its yellow text stands in the first row of the area, and nothing above it.
    const ImU32 yellow = gui::to_imgui(COLOR_YELLOW);
    const float line_height = gui::font_points(gui::font(gui::FontFamily::monospace, DIFF_FONT_SIZE));
    EXPECT_GT(vertices_with_color(yellow, text->rect.min.x, text->rect.max.x, text->rect.min.y,
                                  text->rect.min.y + line_height),
              0);
    // The previous file's path line lies 30 lines up, out of view.
    EXPECT_LT(state.diff_text.top(first_line - 30) + line_height, text->offset.y);
}

TEST(DiffTextView, SelectionInALineThatScrollsOutAndBackIsKept) {
    HeadlessUi ui(800, 400);
    std::vector<DiffLine> lines;
    for (int i = 0; i < 3000; ++i) lines.push_back({"line " + std::to_string(10000 + i) + " text", DiffLineKind::context});
    DiffTextLayout kept;
    std::optional<uint64_t> target;
    auto frame = [&] {
        area_frame(ui, [&](const gui::Rect& visible) {
            show_diff_lines(lines, target, kept, visible);
            target.reset();
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    auto area = gui::scroll_area_state(DIFF_SCROLL_ID);
    ASSERT_TRUE(area);

    // Drag over "10002" in line 2.
    const float advance = gui::text_width("x", gui::FontFamily::monospace, DIFF_FONT_SIZE);
    const float y = area->rect.min.y + static_cast<float>(kept.top(2)) + 5;
    const float x = area->rect.min.x;
    ui.mouse_down(x + 5 * advance + 1, y);
    frame();
    ui.move_pointer(x + 10 * advance + 1, y);
    frame();
    ui.mouse_up();
    frame();

    auto copy = [&] {
        ui.set_clipboard("");
        ui.press(HeadlessUi::Key::c, true);
        frame();
        return ui.clipboard();
    };
    ASSERT_EQ(copy(), "10002");

    // Far away: the line is neither laid out nor drawn, the selection stays.
    target = 2500;
    frame();
    frame();
    ASSERT_GT(gui::scroll_area_state(DIFF_SCROLL_ID)->offset.y, kept.top(2000));
    EXPECT_EQ(copy(), "10002");

    // Back again: the selection is shown and copied.
    target = 0;
    frame();
    frame();
    ASSERT_EQ(gui::scroll_area_state(DIFF_SCROLL_ID)->offset.y, 0.0f);
    const ImU32 selected = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    EXPECT_GT(vertices_with_color(selected, x + 5 * advance - 1, x + 10 * advance + 1, y - 4, y + 8), 0);
    EXPECT_EQ(vertices_with_color(selected, x, x + 1000, y + 12, y + 400), 0);
    EXPECT_EQ(copy(), "10002");
}

}  // namespace
}  // namespace lorvex
