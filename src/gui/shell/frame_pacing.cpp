#include "gui/shell/frame_pacing.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstring>

#include "gui/shell/context_state.h"

namespace lorvex::gui {

namespace {
std::atomic<void (*)()> g_repaint_waker{nullptr};
}  // namespace

void request_repaint() {
    if (void (*waker)() = g_repaint_waker.load()) waker();
}

void set_repaint_waker(void (*waker)()) { g_repaint_waker.store(waker); }

namespace {

// A settling picture stops changing within a few frames; a cap keeps a
// picture that changes by itself from spinning the loop.
constexpr int kMaxSettleFrames = 8;
// Requests of the application chain frames only while its state keeps
// changing; a cap guards against one that never stops.
constexpr int kMaxRequestedFrames = 120;

struct PacingState {
    bool next_frame_requested = false;
};

PacingState& pacing_state() { return per_context_state<PacingState>(); }

struct Hash {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            mix(word);
        }
        uint64_t tail = 0;
        if (bytes > i) std::memcpy(&tail, p + i, bytes - i);  // an empty buffer may have no address
        mix(tail ^ (static_cast<uint64_t>(bytes) << 56));
    }
    template <typename T>
    void add_value(const T& v) {
        add(&v, sizeof(v));
    }
    void mix(uint64_t word) {
        value ^= word + 0x9e3779b97f4a7c15ull + (value << 6) + (value >> 2);
        value *= 0xff51afd7ed558ccdull;
    }
};

uint64_t picture_hash(const ImDrawData* data) {
    Hash h;
    if (data == nullptr || !data->Valid) return h.value;
    h.add_value(data->DisplaySize);
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        h.add(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        h.add(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            h.add_value(cmd.ClipRect);
            h.add_value(cmd.TextureId);
            h.add_value(cmd.VtxOffset);
            h.add_value(cmd.IdxOffset);
            h.add_value(cmd.ElemCount);
        }
    }
    return h.value;
}

// What ImGui decides from one frame to the next: hover, focus, popups, cursor.
uint64_t interaction_hash() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    Hash h;
    h.add_value(g.HoveredId);
    h.add_value(g.ActiveId);
    h.add_value(g.HoveredWindow);
    h.add_value(g.NavWindow);
    h.add_value(g.NavId);
    h.add_value(g.OpenPopupStack.Size);
    h.add_value(g.MouseCursor);
    h.add_value(g.IO.WantTextInput);
    return h.value;
}

// A window that appeared in this frame is measured unseen and drawn in the next.
bool window_waits_to_show() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* window : g.Windows)
        if (window->Active && (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0))
            return true;
    return false;
}

}  // namespace

void request_next_frame() { pacing_state().next_frame_requested = true; }

void FramePacer::wake() {
    due_ = true;
    frames_since_wake_ = 0;
    settle_frames_ = 0;
}

void FramePacer::frame_done(const ImDrawData* data) {
    PacingState& state = pacing_state();
    const bool requested = state.next_frame_requested;
    state.next_frame_requested = false;
    const uint64_t picture = picture_hash(data);
    const uint64_t interaction = interaction_hash();
    const bool unsettled =
        picture != last_picture_ || interaction != last_interaction_ || window_waits_to_show();
    last_picture_ = picture;
    last_interaction_ = interaction;

    ++frames_since_wake_;
    if (requested && frames_since_wake_ <= kMaxRequestedFrames) {
        settle_frames_ = 0;
        due_ = true;
    } else if (unsettled && settle_frames_ < kMaxSettleFrames) {
        ++settle_frames_;
        due_ = true;
    } else {
        due_ = false;
    }
}

}  // namespace lorvex::gui
