#pragma once

// The window shell's entry: one native window with an OpenGL 3 context,
// Dear ImGui on top, and a frame loop that runs only when there is input or
// a repaint was requested. The application it drives sees only the
// `Application` interface and the start-up context.

#include <functional>
#include <memory>
#include <string>

#include "gui/shell/frame_pacing.h"  // request_repaint

namespace lorvex {

class SettingsStore;

namespace gui {

struct WindowOptions {
    std::string title;
    std::string app_id;
    float inner_width = 0;   // logical points
    float inner_height = 0;  // logical points
};

// What the start-up operation receives.
struct CreationContext {
    SettingsStore* store = nullptr;  // null when the run has no settings store
};

// The application driven by the framework.
class Application {
public:
    virtual ~Application() = default;
    virtual void update() = 0;                        // once per frame
    virtual void save(SettingsStore& /*store*/) {}    // the save hook
    virtual double save_interval_seconds() const { return 30.0; }
};

// The start-up operation: returns the application, or null when start-up
// failed and has already told the user why (the run then ends with
// `RunOutcome::startup_failed`).
using Startup = std::function<std::unique_ptr<Application>(const CreationContext&)>;

struct RunOutcome {
    enum class Kind { closed, startup_failed, error };
    Kind kind = Kind::closed;
    std::string description;  // for `error`
};

// Opens the window, calls `startup` once before the first frame, runs frames
// until the window is closed, then saves and returns.
RunOutcome run_native(const std::string& app_name, const WindowOptions& options,
                      const Startup& startup);

}  // namespace gui
}  // namespace lorvex
