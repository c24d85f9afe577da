#pragma once

// Input events waiting for the frames that take them. ImGui 1.86 samples
// the keyboard and the mouse buttons once per frame and runs at most one
// editing key per frame and text field, typed text before keys: events that
// one frame cannot show in their order wait for the next frame, so that
// every press, character and click takes effect however many arrive at once.
// Needs no window system: the headless tests feed their input through it.

#include <imgui.h>

#include <array>
#include <cfloat>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace lorvex::gui {

enum class Modifier { none, ctrl, shift, alt, super };

struct InputEvent {
    enum class Kind { key, text, pointer_move, button, wheel, pointer_enter, pointer_leave, focus_lost };
    Kind kind = Kind::key;
    int key = -1;                        // index into io.KeysDown (key)
    Modifier modifier = Modifier::none;  // the modifier this key is (key)
    bool down = false;                   // key, button
    std::string text;                    // typed text, UTF-8 (text)
    float x = 0;                         // pointer position (pointer_move, button), wheel steps across (wheel)
    float y = 0;                         // wheel steps down, positive up (wheel)
    int button = 0;                      // 0 primary, 1 secondary, 2 middle (button)
};

class InputQueue {
public:
    void push(InputEvent event) { events_.push_back(std::move(event)); }
    bool empty() const { return events_.empty(); }

    // Hands the next frame the events it can take, in order, and sets the
    // pointer, the buttons and the modifiers the frame sees. Called after the
    // platform backend's NewFrame and before ImGui::NewFrame.
    void apply_frame(ImGuiIO& io);

private:
    struct Batch;
    bool fits(const InputEvent& event, const Batch& batch, const ImGuiIO& io) const;
    void apply(const InputEvent& event, Batch& batch, ImGuiIO& io);
    bool command_held() const;
    bool acting_key(int key, const ImGuiIO& io) const;

    std::deque<InputEvent> events_;
    bool modifier_held(Modifier modifier) const;

    std::vector<std::pair<int, Modifier>> held_modifier_keys_;
    bool keyboard_known_ = false;
    ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
    bool pointer_known_ = false;
    bool pointer_inside_ = false;
    std::array<bool, 5> buttons_{};
};

}  // namespace lorvex::gui
