#pragma once

// Where the diff options popup's widgets sit, laid out as the toolkit lays
// out one row: for tests and benchmarks that click them.

#include <imgui.h>

#include <cstdint>
#include <string>

#include "gui/painters/painter.h"
#include "gui/text/fonts.h"
#include "viewer/app_state.h"
#include "viewer/diff_panel.h"

namespace lorvex::test {

// Centres of the "-" and "+" buttons and of the check box.
struct OptionsRow {
    gui::Vec2 minus, plus, checkbox;
};

// The row of a popup at `popup` that shows `context` lines of context.
inline OptionsRow options_row(const RectF& popup, uint32_t context) {
    const ImGuiStyle& style = ImGui::GetStyle();
    auto width = [](const std::string& text) { return gui::text_width(text, gui::FontFamily::body, 13.0f); };
    const float frame_height = gui::font(gui::FontFamily::body, 13.0f)->FontSize + 2 * style.FramePadding.y;
    const float y = popup.top + style.WindowPadding.y + frame_height / 2;
    const float minus = popup.left + style.WindowPadding.x + width("Context:") + style.ItemSpacing.x;
    const float minus_width = width("-") + 2 * style.FramePadding.x;
    const float number = minus + minus_width + style.ItemSpacing.x;
    const float plus = number + width(std::to_string(context)) + style.ItemSpacing.x;
    const float plus_width = width("+") + 2 * style.FramePadding.x;
    const float box = plus + plus_width + style.ItemSpacing.x + OPTIONS_CHECKBOX_GAP;
    return {{minus + minus_width / 2, y}, {plus + plus_width / 2, y}, {box + frame_height / 2, y}};
}

}  // namespace lorvex::test
