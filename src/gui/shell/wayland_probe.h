#pragma once

// Wayland is tried before X11, but only on a display that can carry a
// window: SDL's Wayland layer crashes on a compositor without a seat or on
// a socket that closes at once, and waits forever on one that never
// answers. So the display is asked first, over a connection of our own with
// every step bounded in time, and SDL is sent to X11 when it is not usable.

#include <chrono>
#include <string>

namespace lorvex::gui {

// What a Wayland socket offered within the time given.
struct WaylandOffer {
    bool answered = false;  // the registry came back complete
    bool compositor = false;
    bool window_manager = false;  // xdg_wm_base
    bool seat = false;
    bool server_decorations = false;  // zxdg_decoration_manager_v1
    bool usable() const { return answered && compositor && window_manager && seat; }
};

// Connects to the socket at `path`, asks for the registry and reads it up to
// the end of a round trip. Never blocks past `budget`; a socket that is not
// there, closes, stays silent or speaks another protocol answers nothing.
WaylandOffer probe_wayland_socket(const std::string& path, std::chrono::milliseconds budget);

// How long the program waits for its display's answer. A healthy
// compositor answers in well under a millisecond, but one starved of CPU on
// a loaded machine can take seconds, and giving it up means an X11 window in
// a Wayland session. Only a compositor that never answers costs the wait.
inline constexpr std::chrono::milliseconds kWaylandAnswerBudget{5000};

enum class WaylandDisplay {
    usable,
    unusable,
    unknown,  // handed over as an open connection (WAYLAND_SOCKET): left to SDL
};

// The display the Wayland client library would connect to
// (WAYLAND_DISPLAY, else "wayland-0", in XDG_RUNTIME_DIR unless absolute),
// probed within `budget`.
WaylandDisplay probe_wayland_display(std::chrono::milliseconds budget, WaylandOffer* offer = nullptr);

// Where no Wayland display exists the Wayland client library says so on
// standard error before SDL moves on to X11; that attempt is no failure,
// so its messages are kept quiet while it lasts.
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
