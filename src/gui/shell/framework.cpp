#include "gui/shell/framework.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <SDL_opengl.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <csignal>
#include <iterator>
#include <clocale>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "gui/accessibility/accessibility.h"
#include "gui/accessibility/accessibility_bus.h"
#include "gui/shell/desktop_scale.h"
#include "gui/shell/frame_pacing.h"
#include "gui/shell/input_queue.h"
#include "gui/shell/premultiplied.h"
#include "gui/shell/sdl_input.h"
#include "gui/shell/wayland_probe.h"
#include "gui/text/fonts.h"
#include "gui/widgets/ui.h"
#include "platform/settings_store.h"

namespace lorvex::gui {

namespace {

// Repaint requests arrive from any thread as one SDL user event; the flag
// folds a burst of requests into a single wake-up.
std::mutex g_repaint_mutex;
bool g_loop_alive = false;
Uint32 g_repaint_event = 0;
std::atomic<bool> g_repaint_pending{false};

struct SdlSession {
    bool started = false;
    ~SdlSession() {
        if (!started) return;
        {
            std::lock_guard<std::mutex> lock(g_repaint_mutex);
            g_loop_alive = false;
        }
        SDL_Quit();
    }
};

struct WindowHandle {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ~WindowHandle() {
        if (gl != nullptr) SDL_GL_DeleteContext(gl);
        if (window != nullptr) SDL_DestroyWindow(window);
    }
};

struct ImGuiSession {
    ImGuiContext* context = nullptr;
    bool sdl_backend = false;
    bool gl_backend = false;
    ~ImGuiSession() {
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend) ImGui_ImplSDL2_Shutdown();
        if (context != nullptr) ImGui::DestroyContext(context);
    }
};

// While it lives, SIGINT and SIGTERM have their default action; handed to
// the loop, they get back the handlers SDL installed.
class StartSignals {
public:
    StartSignals() {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction plain{};
            plain.sa_handler = SIG_DFL;
            sigemptyset(&plain.sa_mask);
            sigaction(kSignals[i], &plain, &loop_[i]);
        }
    }
    ~StartSignals() { hand_to_loop(); }
    StartSignals(const StartSignals&) = delete;
    StartSignals& operator=(const StartSignals&) = delete;

    void hand_to_loop() {
        if (handed_) return;
        handed_ = true;
        for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &loop_[i], nullptr);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    struct sigaction loop_[std::size(kSignals)] {};
    bool handed_ = false;
};

RunOutcome failure(const std::string& what) {
    const char* detail = SDL_GetError();
    std::string text = what;
    if (detail != nullptr && *detail != '\0') text += ": " + std::string(detail);
    return {RunOutcome::Kind::error, text};
}

// The renderer's blending for premultiplied colours.
void premultiplied_blending(const ImDrawList*, const ImDrawCmd*) {
    // Colour and alpha alike; the renderer has set the equation to add.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// The frame loop's waker (see request_repaint).
void push_repaint_event() {
    if (g_repaint_pending.exchange(true)) return;
    std::lock_guard<std::mutex> lock(g_repaint_mutex);
    if (!g_loop_alive) {
        g_repaint_pending = false;
        return;
    }
    SDL_Event event{};
    event.type = g_repaint_event;
    // A request that never reached the queue must not block the next one.
    if (SDL_PushEvent(&event) <= 0) g_repaint_pending = false;
}

// SDL's choices for this program's window, made before SDL starts.
void set_window_hints(const std::string& app_name, const WindowOptions& options) {
    // Only a desktop will do: without one SDL would fall back to its
    // offscreen driver and run an invisible window forever. A Wayland
    // session gets a native window, drawn sharp at the compositor's scale;
    // X11 when the Wayland display cannot carry a window or Wayland cannot
    // start.
    const WaylandDisplay wayland = probe_wayland_display(kWaylandAnswerBudget);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland == WaylandDisplay::unusable ? "x11" : "wayland,x11");
    SDL_SetHint(SDL_HINT_APP_NAME, app_name.c_str());
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str());
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str());
    // A desktop viewer must not switch off the compositor or the screensaver.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    // The X11 layer converts the title through the C library's multibyte
    // functions: without a UTF-8 character type the title is mangled and
    // _NET_WM_NAME is never set.
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// SDL's video, and the repaint event that wakes the loop from any thread.
// False when the window system cannot start.
bool start_video() {
    {
        QuietWaylandProbe quiet;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    }
    g_repaint_event = SDL_RegisterEvents(1);
    set_repaint_waker(push_repaint_event);
    std::lock_guard<std::mutex> lock(g_repaint_mutex);
    g_loop_alive = true;
    return true;
}

// The hidden window with its OpenGL 3.2 context; an error outcome when
// either cannot be made.
std::optional<RunOutcome> open_window(const WindowOptions& options, WindowHandle& handle) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // Hidden until start-up succeeded, so a failed start-up never shows a window.
    handle.window = SDL_CreateWindow(
        options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        static_cast<int>(options.inner_width), static_cast<int>(options.inner_height),
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (handle.window == nullptr) return failure("cannot create the window");
    handle.gl = SDL_GL_CreateContext(handle.window);
    if (handle.gl == nullptr) return failure("cannot create the OpenGL context");
    SDL_GL_MakeCurrent(handle.window, handle.gl);
    SDL_GL_SetSwapInterval(1);
    return std::nullopt;
}

// The ImGui context on the window, with its SDL and OpenGL backends; an
// error outcome when any of them cannot start.
std::optional<RunOutcome> start_imgui(ImGuiSession& imgui, const WindowHandle& handle) {
    IMGUI_CHECKVERSION();
    imgui.context = ImGui::CreateContext();
    if (imgui.context == nullptr) return RunOutcome{RunOutcome::Kind::error, "cannot create the ImGui context"};
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the toolkit's own interface memory is never saved
    io.LogFilename = nullptr;
    imgui.sdl_backend = ImGui_ImplSDL2_InitForOpenGL(handle.window, handle.gl);
    if (!imgui.sdl_backend) return RunOutcome{RunOutcome::Kind::error, "cannot start the ImGui SDL2 backend"};
    imgui.gl_backend = ImGui_ImplOpenGL3_Init("#version 150");
    if (!imgui.gl_backend) return RunOutcome{RunOutcome::Kind::error, "cannot start the ImGui OpenGL 3 backend"};
    return std::nullopt;
}

// Clipboard, fonts and colours of the new context.
void prepare_rendering(DesktopScale& scale, ImGuiIO& io) {
    install_clipboard_mapping();
    // Fonts are rasterised at the window's pixel density from the start.
    scale.to_points(io);
    load_fonts();
    // Colours reach the framebuffer premultiplied: the painter's as they are,
    // ImGui's converted, and the glyphs' coverage in their colour too.
    install_premultiplied_rendering(premultiplied_blending);
    premultiply_font_atlas(io.Fonts);
}

// The renderer's copy of the atlas after the atlas was rebuilt.
void renew_font_texture(ImGuiIO& io) {
    premultiply_font_atlas(io.Fonts);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

// One frame: the application builds it, the accessibility tree records it,
// and it goes to the screen.
void draw_frame(Application& app, SDL_Window* window, const std::string& title,
                DesktopScale& scale, InputQueue& input, ImGuiIO& io) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    input.apply_frame(io);
    scale.to_points(ImGui::GetIO());
    // A new pixel density shows in this very frame.
    if (refresh_fonts()) renew_font_texture(io);
    ImGui::NewFrame();
    begin_panel_layout();
    access::begin_frame();
    app.update();
    if (access::recording()) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        const bool focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
        access::end_frame(title, x, y, scale.factor(), focused);
    } else {
        access::end_frame({}, 0, 0, 1.0f, false);
    }
    ImGui::Render();
    align_glyphs_to_pixels(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(12.f / 255.f, 12.f / 255.f, 12.f / 255.f, 180.f / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
}

}  // namespace

RunOutcome run_native(const std::string& app_name, const WindowOptions& options,
                      const Startup& startup) {
    set_window_hints(app_name, options);

    SdlSession sdl;
    // SDL turns SIGINT and SIGTERM into a quit event, which only the frame
    // loop reads: until the loop runs they end the program as they would
    // without SDL, also while the window system keeps SDL waiting.
    if (SDL_Init(SDL_INIT_EVENTS) != 0) return failure("cannot start the window system");
    sdl.started = true;
    StartSignals start_signals;
    if (!start_video()) return failure("cannot start the window system");

    WindowHandle handle;
    if (auto failed = open_window(options, handle)) return *failed;
    // The initial size is in points: pixels at the desktop's scale on X11.
    DesktopScale scale(handle.window);
    const bool window_cut = scale.size_window(options.inner_width, options.inner_height);

    ImGuiSession imgui;
    if (auto failed = start_imgui(imgui, handle)) return *failed;
    ImGuiIO& io = ImGui::GetIO();
    prepare_rendering(scale, io);

    // Declared before the application so that it is released after it; its
    // release waits for the last write. Without a settings directory the run
    // has no store and saves nothing.
    std::unique_ptr<SettingsStore> store =
        SettingsStore::open(options.app_id.empty() ? app_name : options.app_id);

    CreationContext creation;
    creation.store = store.get();
    double last_save = monotonic_seconds();
    std::unique_ptr<Application> app = startup(creation);
    if (!app) return {RunOutcome::Kind::startup_failed, {}};
    auto save = [&] {
        if (!store) return;
        app->save(*store);
        store->flush_settings();
    };

    SDL_ShowWindow(handle.window);
    // Wayland lets no window place itself, and a compositor may place one
    // that fills its output with the title bar under its panel or past the
    // edge; only the compositor knows its usable area. A window too large
    // for the output opens maximized: fitted there, title bar included.
    if (window_cut && scale.wayland()) SDL_MaximizeWindow(handle.window);
    start_signals.hand_to_loop();
    bool accessibility_started = false;

    // Frames run while input waits in the queue or the last frame left
    // something for the next one to show; then the loop sleeps.
    bool running = true;
    FramePacer pacing;
    InputQueue input;
    auto handle_event = [&](const SDL_Event& event) {
        pacing.wake();
        if (event.type == g_repaint_event) {
            g_repaint_pending = false;
            return;
        }
        if (InputEvent queued; to_input_event(event, queued)) input.push(std::move(queued));
        if (event.type == SDL_QUIT) running = false;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
            event.window.windowID == SDL_GetWindowID(handle.window))
            running = false;
    };
    while (running) {
        SDL_Event event;
        if (!pacing.frame_due() && input.empty()) {
            // Sleep until something happens: an idle window uses no CPU.
            if (SDL_WaitEvent(&event) == 0) break;
            handle_event(event);
        }
        while (SDL_PollEvent(&event) != 0) handle_event(event);
        if (!running) break;

        draw_frame(*app, handle.window, options.title, scale, input, io);
        pacing.frame_done(ImGui::GetDrawData());
        // After the first frame is on screen: the bus's start-up never
        // delays it.
        if (!accessibility_started) {
            start_accessibility_bus(app_name);
            accessibility_started = true;
        }
        // Characters first drawn in this frame get their glyphs now, and one
        // more frame shows them.
        if (refresh_fonts()) {
            renew_font_texture(io);
            request_repaint();
        }

        // Saved after painted frames only: an idle window saves at its next
        // frame after the interval, never on a timer of its own.
        double now = monotonic_seconds();
        if (periodic_save_due(now, last_save, app->save_interval_seconds())) {
            save();
            last_save = now;
        }
    }
    stop_accessibility_bus();
    save();
    app.reset();
    return {RunOutcome::Kind::closed, {}};
}

}  // namespace lorvex::gui
