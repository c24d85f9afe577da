/*
 * Converts ImGui's straight-alpha vertex colours and its font atlas to premultiplied alpha,
 * sparing vertices a painter already wrote premultiplied. Per-context state holds the vertex
 * ranges noted during a frame. Installing adds two hooks: after each NewFrame the ranges are
 * cleared and the blend callback is queued, and after each Render the draw data is converted and
 * the ranges are cleared again. A range therefore counts only when noted between NewFrame and
 * Render.
 */
#include "gui/shell/premultiplied.h"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "gui/shell/context_state.h"

namespace lorvex::gui {

namespace {

// A half-open vertex span [begin, end) in one draw list.
struct Range {
    ImDrawList* list = nullptr;
    int begin = 0;
    int end = 0;
};

struct PremultipliedState {
    bool installed = false;
    ImDrawCallback blend = nullptr;
    std::vector<Range> painted;  // this frame's premultiplied vertices
};

PremultipliedState& premultiplied_state() { return per_context_state<PremultipliedState>(); }

// Each channel is scaled by alpha and rounded to nearest; for example, red 200 at alpha 128 gives
// (25600 + 127) / 255 = 100.
ImU32 premultiply(ImU32 col) {
    const unsigned a = (col >> IM_COL32_A_SHIFT) & 0xFF;
    if (a == 255) return col;
    auto channel = [&](int shift) {
        const unsigned c = (col >> shift) & 0xFF;
        return ((c * a + 127) / 255) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           (a << IM_COL32_A_SHIFT);
}

void premultiply_list(ImDrawList* list, const std::vector<Range>& painted) {
    // The painter's ranges of this list, in vertex order.
    std::vector<std::pair<int, int>> keep;
    for (const Range& r : painted)
        if (r.list == list && r.end > r.begin) keep.emplace_back(r.begin, r.end);
    std::sort(keep.begin(), keep.end());
    size_t next = 0;
    const int count = list->VtxBuffer.Size;
    for (int i = 0; i < count; ++i) {
        while (next < keep.size() && keep[next].second <= i) ++next;
        ImU32& col = list->VtxBuffer.Data[i].col;
        if (next < keep.size() && keep[next].first <= i) {
            // A painter's vertex keeps its colour, except that a fully transparent one becomes
            // zero, so with ONE source blending it adds nothing.
            if (((col >> IM_COL32_A_SHIFT) & 0xFF) == 0) col = 0;
        } else {
            col = premultiply(col);
        }
    }
}

}  // namespace

void install_premultiplied_rendering(ImDrawCallback blend) {
    PremultipliedState& state = premultiplied_state();
    // Once per context: a later call keeps the first blend callback.
    if (state.installed) return;
    state.installed = true;
    state.blend = blend;
    ImGuiContext* context = ImGui::GetCurrentContext();
    ImGuiContextHook start;
    start.Type = ImGuiContextHookType_NewFramePost;
    start.Callback = [](ImGuiContext*, ImGuiContextHook*) {
        premultiplied_state().painted.clear();
        // The background list is rendered first: its callback sets the blend
        // state for everything after it.
        ImGui::GetBackgroundDrawList()->AddCallback(premultiplied_state().blend, nullptr);
    };
    ImGui::AddContextHook(context, &start);
    ImGuiContextHook render;
    render.Type = ImGuiContextHookType_RenderPost;
    render.Callback = [](ImGuiContext*, ImGuiContextHook*) { premultiply_draw_data(ImGui::GetDrawData()); };
    ImGui::AddContextHook(context, &render);
}

void note_premultiplied_vertices(ImDrawList* list, int begin, int end) {
    PremultipliedState& state = premultiplied_state();
    if (end <= begin || !state.installed) return;
    std::vector<Range>& painted = state.painted;
    // A span that continues the last one in the same list extends it instead of adding a range.
    if (!painted.empty() && painted.back().list == list && painted.back().end == begin) {
        painted.back().end = end;
        return;
    }
    painted.push_back({list, begin, end});
}

void premultiply_draw_data(ImDrawData* data) {
    std::vector<Range>& painted = premultiplied_state().painted;
    if (data != nullptr && data->Valid)
        for (int i = 0; i < data->CmdListsCount; ++i) premultiply_list(data->CmdLists[i], painted);
    painted.clear();
}

void premultiply_font_atlas(ImFontAtlas* atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (pixels == nullptr) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + 4 * i;
        const unsigned a = p[3];
        // Channels at or below the alpha were converted already.
        if (p[0] <= a && p[1] <= a && p[2] <= a) continue;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * a + 127) / 255);
    }
}

}  // namespace lorvex::gui
