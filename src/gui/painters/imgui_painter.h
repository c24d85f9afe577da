#pragma once

// The painter on an ImGui draw list, and colour conversions for ImGui.

#include <imgui.h>

#include "gui/painters/color.h"
#include "gui/painters/painter.h"

namespace lorvex::gui {

// ImGui's own widgets take straight (unmultiplied) colours: the straight
// form of a premultiplied colour, exact for opaque ones. The painter itself
// hands its colours on premultiplied (see premultiplied.h).
ImU32 to_imgui(Color32 premultiplied);
ImVec4 to_imgui_vec4(Color32 premultiplied);

inline ImVec2 to_imvec(Vec2 v) { return ImVec2(v.x, v.y); }
inline Vec2 from_imvec(ImVec2 v) { return Vec2{v.x, v.y}; }

class ImGuiPainter final : public Painter {
public:
    ImGuiPainter(ImDrawList* list, const Rect& clip) : list_(list), clip_(clip) {}

    Rect clip_rect() const override { return clip_; }
    void fill_rect(const Rect& rect, Color32 color, float corner_radius) override;
    void line(Vec2 from, Vec2 to, Color32 color, float width) override;
    void fill_circle(Vec2 center, float radius, Color32 color) override;
    void text(Vec2 top_left, std::string_view text, FontFamily family, float size,
              Color32 color) override;
    float text_width(std::string_view text, FontFamily family, float size) override;
    std::unique_ptr<Painter> clipped(const Rect& clip) override;

private:
    ImDrawList* list_;
    Rect clip_;
};

}  // namespace lorvex::gui
