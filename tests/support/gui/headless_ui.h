#pragma once

// A Dear ImGui context without a window for tests: a fixed display size, the
// real font atlas, and synthetic input fed frame by frame.

#include <imgui.h>

#include "gui/shell/frame_pacing.h"
#include "gui/shell/input_queue.h"

#include <functional>
#include <string>
#include <vector>

struct ImGuiContext;

namespace lorvex::test {

class HeadlessUi {
public:
    explicit HeadlessUi(float width = 1200.0f, float height = 800.0f);
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImGuiContext* context() const { return context_; }

    // Runs one frame: the queued input is applied, then `body` builds the
    // interface between NewFrame and Render.
    void frame(const std::function<void()>& body);

    // Input for the next frame.
    enum class Key { up, down, enter, escape, backspace, a, c, v, x, left, right, home, end, ctrl, shift, tab };
    void press(Key key, bool ctrl = false, bool shift = false);
    void type(const std::string& utf8);  // as the window system delivers typed text
    void move_pointer(float x, float y);
    void click(float x, float y);        // press and release over two frames
    void mouse_down(float x, float y);   // starts a drag
    void mouse_up();
    void scroll_wheel(float lines);      // positive scrolls up

    // Input as the window system delivers it, all in one batch: the frames
    // take it through the input queue, as the framework's do.
    void deliver(std::vector<gui::InputEvent> events);
    gui::InputEvent key_event(Key key, bool down) const;
    static gui::InputEvent text_event(const std::string& utf8);
    static gui::InputEvent pointer_event(float x, float y);
    static gui::InputEvent button_event(float x, float y, bool down);
    // Runs frames as the framework's loop would: while input waits or the
    // last frame asked for another; at most `limit`. Returns how many ran.
    int run_until_idle(const std::function<void()>& body, int limit = 300);
    bool input_pending() const { return !queue_.empty(); }
    bool frame_due() const { return pacer_.frame_due(); }

    // How many frames ran.
    int frames() const { return frames_; }
    // How many repaints the frames asked for: one after a frame that drew
    // characters whose glyphs the atlas lacked.
    int repaints_requested() const { return repaints_requested_; }

    // The desktop clipboard as the harness keeps it.
    const std::string& clipboard() const { return clipboard_; }
    void set_clipboard(const std::string& text) { clipboard_ = text; }

private:
    int key_index(Key key) const;
    void upload_fonts();
    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    int frames_ = 0;
    int repaints_requested_ = 0;
    std::string clipboard_;
    // Keys pressed for the coming frame and released after it.
    std::vector<int> keys_to_release_;
    bool release_mouse_after_frame_ = false;
    gui::InputQueue queue_;
    gui::FramePacer pacer_;
};

}  // namespace lorvex::test
