#include "gui/shell/input_queue.h"

#include <algorithm>

#include "gui/widgets/ui.h"

namespace lorvex::gui {

// What the frame being filled has taken so far.
struct InputQueue::Batch {
    std::vector<int> keys_changed;  // modifier keys and editing keys
    int acting_key = -1;            // the one editing key pressed in this frame
    bool keyboard = false;          // a key or text event was taken
    bool text = false;              // typed text was taken
    std::array<bool, 5> buttons_changed{};
    bool button_changed = false;
    bool wheel = false;
    bool changed(int key) const {
        return std::find(keys_changed.begin(), keys_changed.end(), key) != keys_changed.end();
    }
};

bool InputQueue::modifier_held(Modifier modifier) const {
    return std::any_of(held_modifier_keys_.begin(), held_modifier_keys_.end(),
                       [&](const auto& held) { return held.second == modifier; });
}

bool InputQueue::command_held() const {
    return modifier_held(Modifier::ctrl) || modifier_held(Modifier::alt) || modifier_held(Modifier::super);
}

// A key that a widget acts on: the editing and navigation keys, and any key
// with Ctrl, Alt or Super held (shortcuts). Other keys only bring text.
bool InputQueue::acting_key(int key, const ImGuiIO& io) const {
    if (command_held()) return true;
    static constexpr ImGuiKey kEditing[] = {
        ImGuiKey_Tab,    ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow,   ImGuiKey_DownArrow,
        ImGuiKey_PageUp, ImGuiKey_PageDown,  ImGuiKey_Home,       ImGuiKey_End,       ImGuiKey_Insert,
        ImGuiKey_Delete, ImGuiKey_Backspace, ImGuiKey_Enter,      ImGuiKey_Escape,    ImGuiKey_KeyPadEnter};
    for (ImGuiKey k : kEditing)
        if (io.KeyMap[k] == key) return true;
    return false;
}

bool InputQueue::fits(const InputEvent& e, const Batch& b, const ImGuiIO& io) const {
    using Kind = InputEvent::Kind;
    switch (e.kind) {
        case Kind::key:
            // Keys after a click wait: the click goes first, as it came.
            if (b.button_changed) return false;
            // Text and keys of a frame all see the modifiers as they are at
            // its end.
            if (e.modifier != Modifier::none) return !b.text && b.acting_key < 0 && !b.changed(e.key);
            // An editing key waits for a frame of its own after typed text:
            // a field that takes the focus by typing inserts the text after
            // it ran the frame's keys.
            if (e.down) return !acting_key(e.key, io) || (!b.text && b.acting_key < 0 && !b.changed(e.key));
            // The release of this frame's press would hide the press.
            return e.key != b.acting_key;
        case Kind::text:
            // A text field inserts typed text before it runs the frame's key.
            return !b.button_changed && b.acting_key < 0;
        case Kind::button:
            return !b.keyboard && !b.buttons_changed[static_cast<size_t>(e.button) % 5];
        case Kind::pointer_move:
            // The frame's click happens where the pointer is at its end.
            return !b.button_changed && !b.wheel;
        case Kind::wheel:
        case Kind::pointer_enter:
        case Kind::pointer_leave:
            return true;
        case Kind::focus_lost:
            return b.keys_changed.empty() && !b.keyboard;
    }
    return true;
}

void InputQueue::apply(const InputEvent& e, Batch& b, ImGuiIO& io) {
    using Kind = InputEvent::Kind;
    const bool valid_key = e.key >= 0 && e.key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown));
    switch (e.kind) {
        case Kind::key: {
            keyboard_known_ = true;
            b.keyboard = true;
            if (e.modifier != Modifier::none) {
                auto held = std::find_if(held_modifier_keys_.begin(), held_modifier_keys_.end(),
                                         [&](const auto& h) { return h.first == e.key; });
                if (e.down && held == held_modifier_keys_.end()) held_modifier_keys_.emplace_back(e.key, e.modifier);
                if (!e.down && held != held_modifier_keys_.end()) held_modifier_keys_.erase(held);
                b.keys_changed.push_back(e.key);
                if (valid_key) io.KeysDown[e.key] = e.down;
                break;
            }
            if (!valid_key) break;
            if (e.down && acting_key(e.key, io)) {
                b.acting_key = e.key;
                b.keys_changed.push_back(e.key);
                // A press in this frame, also when the key is held and the
                // window system repeats it.
                io.KeysDownDuration[e.key] = -1.0f;
            }
            io.KeysDown[e.key] = e.down;
            break;
        }
        case Kind::text:
            b.keyboard = b.text = true;
            add_text_input(e.text);
            break;
        case Kind::button:
            pointer_ = ImVec2(e.x, e.y);
            pointer_known_ = true;
            buttons_[static_cast<size_t>(e.button) % 5] = e.down;
            b.buttons_changed[static_cast<size_t>(e.button) % 5] = true;
            b.button_changed = true;
            break;
        case Kind::pointer_move:
            pointer_ = ImVec2(e.x, e.y);
            pointer_known_ = pointer_inside_ = true;
            break;
        case Kind::wheel:
            io.MouseWheelH += e.x;
            io.MouseWheel += e.y;
            b.wheel = true;
            break;
        case Kind::pointer_enter:
            pointer_inside_ = true;
            break;
        case Kind::pointer_leave:
            pointer_inside_ = false;
            break;
        case Kind::focus_lost:
            // Keys released elsewhere never come back as releases.
            for (bool& down : io.KeysDown) down = false;
            held_modifier_keys_.clear();
            buttons_.fill(false);
            break;
    }
}

void InputQueue::apply_frame(ImGuiIO& io) {
    Batch batch;
    while (!events_.empty() && fits(events_.front(), batch, io)) {
        apply(events_.front(), batch, io);
        events_.pop_front();
    }
    if (keyboard_known_) {
        io.KeyCtrl = modifier_held(Modifier::ctrl);
        io.KeyShift = modifier_held(Modifier::shift);
        io.KeyAlt = modifier_held(Modifier::alt);
        io.KeySuper = modifier_held(Modifier::super);
    }
    // The pointer as the window's own events report it; the backend of this
    // ImGui version polls the desktop's global state, which some X servers
    // leave stale (synthetic input never updates it).
    if (pointer_known_) {
        const bool held = std::any_of(buttons_.begin(), buttons_.end(), [](bool down) { return down; });
        io.MousePos = (pointer_inside_ || held) ? pointer_ : ImVec2(-FLT_MAX, -FLT_MAX);
        for (size_t i = 0; i < buttons_.size(); ++i) io.MouseDown[i] = buttons_[i];
    }
}

}  // namespace lorvex::gui
