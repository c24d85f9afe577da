#pragma once

// When the frame loop draws. A frame runs after input or a repaint request;
// further frames follow for as long as the last one left something that
// only a later frame shows: the application said so (its state changed, a
// scroll is pending, something opened or closed), or ImGui's own state has
// not settled yet (a window measured in a hidden frame, hover or focus that
// moved, a picture that differs from the one before). Then the loop rests.
// Needs no window system: the headless tests drive frames through it.

#include <cstdint>

struct ImDrawData;

namespace lorvex::gui {

// Thread-safe: wakes the frame loop so that one more frame is drawn. Without
// a running loop (the headless tests, or before the window opens) nothing
// happens.
void request_repaint();

// The running loop's way of being woken, installed by the window shell; the
// waker itself must be safe to call from any thread at any time.
void set_repaint_waker(void (*waker)());

// On the UI thread, during a frame: what this frame did must be shown by
// another frame.
void request_next_frame();

class FramePacer {
public:
    // Input arrived or a repaint was requested.
    void wake();
    bool frame_due() const { return due_; }
    // After a frame was built and rendered, with the current ImGui context:
    // decides whether another frame is due.
    void frame_done(const ImDrawData* data);

private:
    bool due_ = true;
    uint64_t last_picture_ = 0;
    uint64_t last_interaction_ = 0;
    int frames_since_wake_ = 0;
    int settle_frames_ = 0;  // frames in a row that only ImGui's settling asked for
};

}  // namespace lorvex::gui
