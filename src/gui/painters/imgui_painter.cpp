/*
 * Draws the painter's shapes and text onto an ImGui draw list and converts colours for ImGui's own
 * widgets. Each drawing call opens a ClipScope that pushes the painter's clip and, when the call
 * ends, notes the vertices added as premultiplied. Colours reach the list unchanged, while
 * to_imgui turns them back into straight alpha. A painter made by clipped draws on the same list
 * under the overlapping clip.
 */
#include "gui/painters/imgui_painter.h"

#include <algorithm>
#include <cmath>

#include "gui/shell/premultiplied.h"
#include "gui/widgets/ui.h"

namespace lorvex::gui {

namespace {
uint8_t unmultiply(uint8_t channel, uint8_t alpha) {
    if (alpha == 0) return 0;
    // Straight colour rounded to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    // The min holds the result to 255 when a channel exceeds its alpha.
    return static_cast<uint8_t>(std::min(255, (channel * 255 + alpha / 2) / alpha));
}

// One painted shape: clipped to the painter, its vertices noted as
// premultiplied so that the frame's conversion leaves them alone.
struct ClipScope {
    ImDrawList* list;
    int first_vertex;
    // The vertex count is taken before anything is drawn, so the destructor notes only the
    // vertices this one shape adds.
    ClipScope(ImDrawList* l, const Rect& clip) : list(l), first_vertex(l->VtxBuffer.Size) {
        list->PushClipRect(to_imvec(clip.min), to_imvec(clip.max), true);
    }
    // This runs when the drawing method returns, after the draw call has appended its vertices.
    ~ClipScope() {
        list->PopClipRect();
        note_premultiplied_vertices(list, first_vertex, list->VtxBuffer.Size);
    }
};

// The painter's colour as it is: the frame is blended premultiplied.
ImU32 as_premultiplied(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }
}  // namespace

ImU32 to_imgui(Color32 c) {
    return IM_COL32(unmultiply(c.r, c.a), unmultiply(c.g, c.a), unmultiply(c.b, c.a), c.a);
}

ImVec4 to_imgui_vec4(Color32 c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

void ImGuiPainter::fill_rect(const Rect& rect, Color32 color, float corner_radius) {
    ClipScope scope(list_, clip_);
    list_->AddRectFilled(to_imvec(rect.min), to_imvec(rect.max), as_premultiplied(color), corner_radius);
}

void ImGuiPainter::line(Vec2 from, Vec2 to, Color32 color, float width) {
    ClipScope scope(list_, clip_);
    list_->AddLine(to_imvec(from), to_imvec(to), as_premultiplied(color), width);
}

void ImGuiPainter::fill_circle(Vec2 center, float radius, Color32 color) {
    ClipScope scope(list_, clip_);
    list_->AddCircleFilled(to_imvec(center), radius, as_premultiplied(color), 0);
}

void ImGuiPainter::text(Vec2 top_left, std::string_view text, FontFamily family, float size,
                        Color32 color) {
    std::string shown = display_text(text);
    // When display_text yields nothing, the method returns before any clip is pushed or any vertex
    // is noted.
    if (shown.empty()) return;
    ClipScope scope(list_, clip_);
    ImFont* f = font(family, size);
    // In points: the font may be rasterised at a higher pixel density.
    list_->AddText(f, font_points(f), to_imvec(top_left), as_premultiplied(color), shown.data(),
                   shown.data() + shown.size());
}

float ImGuiPainter::text_width(std::string_view text, FontFamily family, float size) {
    return gui::text_width(text, family, size);
}

std::unique_ptr<Painter> ImGuiPainter::clipped(const Rect& clip) {
    // The new painter's clip never reaches outside this painter's clip.
    return std::make_unique<ImGuiPainter>(list_, intersect(clip_, clip));
}

}  // namespace lorvex::gui
