#pragma once

// Wayland is tried before X11. Where no Wayland display exists the Wayland
// client library says so on standard error before SDL moves on to X11; that
// attempt is no failure, so its messages are kept quiet while it lasts.

namespace lorvex::gui {

class QuietWaylandProbe {
public:
    QuietWaylandProbe();   // Wayland's client messages go nowhere...
    ~QuietWaylandProbe();  // ...and to standard error again, as the library's own handler does
    QuietWaylandProbe(const QuietWaylandProbe&) = delete;
    QuietWaylandProbe& operator=(const QuietWaylandProbe&) = delete;

private:
    void* library_ = nullptr;
};

}  // namespace lorvex::gui
