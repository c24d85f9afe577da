/*
 * Finds the desktop's scale and keeps ImGui working in points on a window whose sizes are pixels
 * on X11. On X11 the nested X11 helper loads libX11 at run time and reads Xft.dpi from the root
 * window's RESOURCE_MANAGER property through xft_dpi and scale_for_dpi. It also installs an SDL
 * event filter that flags changes to that property. Each frame, to_points takes any flagged change
 * and resizes the window to keep its size in points. It then rewrites display size, framebuffer
 * scale and mouse position. fit_window bounds window sizes to the display, and
 * align_glyphs_to_pixels snaps text quads to whole pixels at fractional scales.
 */
#include "gui/shell/desktop_scale.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace lorvex::gui {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so that CRLF line endings still compare
// equal.
std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

// Scans line by line. For example, "Xft.dpi: 144" gives 144, but a later "Xft.dpi: big" clears
// that match again.
std::optional<double> xft_dpi(std::string_view resources) {
    std::optional<double> found;
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // A final line with no newline leaves an empty rest, which ends the loop.
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        const size_t colon = line.find(':');
        // Lines without a colon, or with any other key after trimming, are skipped. The match is
        // case-sensitive.
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string_view value = trimmed(line.substr(colon + 1));
        double dpi = 0;
        // The value must be consumed whole, so "96 dpi" is rejected, as are zero, negative numbers
        // and infinities.
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // The last entry wins, as in the resource database itself.
        if (error == std::errc{} && rest == value.data() + value.size() && std::isfinite(dpi) && dpi > 0)
            found = dpi;
        else
            found.reset();
    }
    return found;
}

float scale_for_dpi(std::optional<double> dpi) {
    if (!dpi) return 1.0f;
    // 144 dpi gives 1.5; 20 dpi is raised to 0.5 and 600 dpi is cut to 4.
    return std::clamp(static_cast<float>(*dpi / 96.0), 0.5f, 4.0f);
}

// For example, 1000 × 700 points at scale 1.5 rounds to 1500 × 1050 pixels, and a 1920 × 1000 area
// then cuts the height to 1000. An area side of zero or less leaves that side unbounded, and each
// side stays at least 1 pixel.
PixelSize fit_window(float width_points, float height_points, float scale, int area_width, int area_height) {
    PixelSize size{static_cast<int>(std::lround(width_points * scale)),
                   static_cast<int>(std::lround(height_points * scale))};
    if (area_width > 0) size.width = std::min(size.width, area_width);
    if (area_height > 0) size.height = std::min(size.height, area_height);
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

void align_glyphs_to_pixels(ImDrawData& data, const ImFontAtlas& atlas) {
    const ImVec2 per_point = data.FramebufferScale;
    const auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-4f; };
    // A whole ratio on both axes leaves the vertices untouched; the 1e-4 tolerance absorbs float
    // error such as 2.00001.
    if (whole(per_point.x) && whole(per_point.y)) return;
    // Shapes take the atlas's white pixel or its baked lines; every other
    // texture coordinate belongs to a glyph, drawn as a quad of 4 vertices.
    const ImVec2 white = atlas.TexUvWhitePixel;
    // Bounding box of every baked line's texture coordinates. With no entries it stays inverted,
    // so the box test never matches.
    ImVec2 lines_min(FLT_MAX, FLT_MAX), lines_max(-FLT_MAX, -FLT_MAX);
    for (const ImVec4& uv : atlas.TexUvLines) {
        lines_min = ImVec2(std::min({lines_min.x, uv.x, uv.z}), std::min({lines_min.y, uv.y, uv.w}));
        lines_max = ImVec2(std::max({lines_max.x, uv.x, uv.z}), std::max({lines_max.y, uv.y, uv.w}));
    }
    const auto shape = [&](const ImVec2& uv) {
        return (uv.x == white.x && uv.y == white.y) ||
               (uv.x >= lines_min.x && uv.x <= lines_max.x && uv.y >= lines_min.y && uv.y <= lines_max.y);
    };
    const ImVec2 origin = data.DisplayPos;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImVector<ImDrawVert>& vertices = data.CmdLists[l]->VtxBuffer;
        for (int i = 0; i < vertices.Size;) {
            // Shape vertices are stepped over one at a time. A glyph start with fewer than 4
            // vertices left in the buffer is skipped too.
            if (shape(vertices[i].uv) || i + 4 > vertices.Size) {
                ++i;
                continue;
            }
            // The quad's first vertex, placed in framebuffer pixels relative to the display
            // origin.
            const ImVec2 at((vertices[i].pos.x - origin.x) * per_point.x, (vertices[i].pos.y - origin.y) * per_point.y);
            // At 1.5 pixels per point, x = 10.3 points is 15.45 pixels and rounds to 15, so the
            // shift is −0.45 / 1.5 = −0.3 points.
            const ImVec2 shift((std::round(at.x) - at.x) / per_point.x, (std::round(at.y) - at.y) / per_point.y);
            // All four vertices move by the same shift, so the glyph keeps its size.
            for (int v = i; v < i + 4; ++v) {
                vertices[v].pos.x += shift.x;
                vertices[v].pos.y += shift.y;
            }
            i += 4;
        }
    }
}

// ---- X11: the resource property, read through the display SDL opened ----
//
// libX11 is loaded at run time, as SDL itself does: nothing here binds the
// program to X11 when the desktop is Wayland.

struct DesktopScale::X11 {
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                      unsigned long*, unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    using DefaultRootWindow = Window (*)(Display*);
    using GetWindowAttributes = Status (*)(Display*, Window, XWindowAttributes*);
    using SelectInput = int (*)(Display*, Window, long);

    // Handle from SDL_LoadObject, which the destructor unloads.
    void* library = nullptr;
    InternAtom intern_atom = nullptr;
    GetWindowProperty get_window_property = nullptr;
    Free free = nullptr;
    DefaultRootWindow default_root_window = nullptr;
    GetWindowAttributes get_window_attributes = nullptr;
    SelectInput select_input = nullptr;

    // SDL's own display connection, which this helper does not close.
    Display* display = nullptr;
    Window root = 0;
    Atom resource_manager = 0;
    // Set by filter, possibly on another thread, and cleared by to_points through exchange, which
    // is why it is atomic.
    std::atomic<bool> changed{false};
    // The filter in place before watch. Non-window-system events are handed to it, and the
    // destructor restores it.
    SDL_EventFilter previous_filter = nullptr;
    void* previous_data = nullptr;

    ~X11() {
        SDL_EventFilter current = nullptr;
        void* data = nullptr;
        // The earlier filter comes back only while this object's filter is still installed, so a
        // filter set later elsewhere stays in place.
        if (SDL_GetEventFilter(&current, &data) == SDL_TRUE && current == filter && data == this)
            SDL_SetEventFilter(previous_filter, previous_data);
        if (library != nullptr) SDL_UnloadObject(library);
    }

    bool load(Display* d) {
        library = SDL_LoadObject("libX11.so.6");
        if (library == nullptr) return false;
        // Stores each looked-up symbol into its pointer, cast to that pointer's own type, and
        // reports false when the symbol is missing.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_LoadFunction(library, name));
            return fn != nullptr;
        };
        // Any missing symbol fails the load, and the destructor still unloads the library.
        if (!get(intern_atom, "XInternAtom") || !get(get_window_property, "XGetWindowProperty") ||
            !get(free, "XFree") || !get(default_root_window, "XDefaultRootWindow") ||
            !get(get_window_attributes, "XGetWindowAttributes") || !get(select_input, "XSelectInput"))
            return false;
        display = d;
        root = default_root_window(display);
        // With False the atom is created if the server does not yet know it.
        resource_manager = intern_atom(display, "RESOURCE_MANAGER", False);
        return root != 0 && resource_manager != 0;
    }

    std::optional<double> read_dpi() const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<double> dpi;
        // Whole property (the length counts 32-bit units); it holds text.
        if (get_window_property(display, root, resource_manager, 0, 1L << 24, False, AnyPropertyType, &type,
                                &format, &items, &after, &data) == Success &&
            data != nullptr) {
            // Only 8-bit data is read as text, and in that format items counts bytes.
            if (format == 8) dpi = xft_dpi(std::string_view(reinterpret_cast<const char*>(data), items));
        }
        // The buffer is freed whatever the format was, so a property that is not text still
        // releases its data.
        if (data != nullptr) free(data);
        return dpi;
    }

    // Desktops rewrite the property when their scale changes; the root
    // window tells of that through a property event.
    void watch() {
        XWindowAttributes attributes{};
        long mask = 0;
        // The client's existing event mask on the root is kept and extended. When the attributes
        // cannot be read, only PropertyChangeMask is selected.
        if (get_window_attributes(display, root, &attributes) != 0) mask = attributes.your_event_mask;
        select_input(display, root, mask | PropertyChangeMask);
        // Saved before installing, so that filter can chain to it and the destructor can put it
        // back.
        SDL_GetEventFilter(&previous_filter, &previous_data);
        SDL_SetEventFilter(filter, this);
        // SDL drops window-system events by default, so without this the filter would never see
        // PropertyNotify.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }

    // Runs on whichever thread pushes an event. Window-system messages are
    // looked at here and dropped, except a change of the resources, which
    // wakes the frame loop.
    static int SDLCALL filter(void* user_data, SDL_Event* event) {
        auto* self = static_cast<X11*>(user_data);
        if (event->type != SDL_SYSWMEVENT) {
            // Any other event goes to the earlier filter, or is kept when there is none.
            return self->previous_filter != nullptr ? self->previous_filter(self->previous_data, event) : 1;
        }
        const SDL_SysWMmsg* message = event->syswm.msg;
        // Returning 0 removes the event from SDL's queue.
        if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return 0;
        const XEvent& x = message->msg.x11.event;
        if (x.type == PropertyNotify && x.xproperty.window == self->root &&
            x.xproperty.atom == self->resource_manager) {
            // The event is kept to wake the frame loop; the new scale is read later, in to_points,
            // on the frame's thread.
            self->changed = true;
            return 1;
        }
        return 0;
    }
};

DesktopScale::DesktopScale(SDL_Window* window) : window_(window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Without window-system info the scale stays 1 and neither platform is noted.
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return;
    wayland_ = info.subsystem == SDL_SYSWM_WAYLAND;
    if (info.subsystem != SDL_SYSWM_X11) return;
    auto x11 = std::make_unique<X11>();
    // On a failed load the helper is destroyed here, unloading libX11, and the scale stays 1.
    if (!x11->load(info.info.x11.display)) return;
    // Watching begins before the first read, so a change landing between the two still sets the
    // flag.
    x11->watch();
    x11_ = std::move(x11);
    scale_ = scale_for_dpi(x11_->read_dpi());
}

DesktopScale::~DesktopScale() = default;

bool DesktopScale::size_window(float width_points, float height_points) {
    SDL_Rect area{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    // With no display index or no usable bounds the area is zero, which fit_window treats as
    // unbounded.
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) area = SDL_Rect{};
    // A Wayland window's size leaves out its title bar, which must fit too.
    if (wayland_ && area.h > WAYLAND_TITLE_BAR_POINTS) area.h -= WAYLAND_TITLE_BAR_POINTS;
    const PixelSize size = fit_window(width_points, height_points, scale_, area.w, area.h);
    // The same size with no area bound, used to tell whether fitting cut the window.
    const PixelSize wanted = fit_window(width_points, height_points, scale_, 0, 0);
    const bool cut = size.width < wanted.width || size.height < wanted.height;
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    // An unchanged size skips the resize but still reports whether fitting cut it.
    if (width == size.width && height == size.height) return cut;
    SDL_SetWindowSize(window_, size.width, size.height);
    // Before the window is shown, placed as SDL places a new window.
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) == 0 && display >= 0)
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    return cut;
}

void DesktopScale::to_points(ImGuiIO& io) {
    // exchange reads and clears the flag in one step, so a flag set after this read is taken on
    // the next frame.
    if (x11_ && x11_->changed.exchange(false)) {
        const float before = scale_;
        scale_ = scale_for_dpi(x11_->read_dpi());
        // The window keeps its size in points, unless the desktop placed it.
        const Uint32 placed = SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (scale_ != before && (SDL_GetWindowFlags(window_) & placed) == 0) {
            int width = 0, height = 0;
            SDL_GetWindowSize(window_, &width, &height);
            // Pixels over the old scale give the points to keep: 1500 pixels at 1.5 is 1000
            // points, which at scale 2 becomes 2000 pixels.
            size_window(static_cast<float>(width) / before, static_cast<float>(height) / before);
        }
    }
    int width = 0, height = 0, drawable_width = 0, drawable_height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    // A minimised window reports a zero display size to ImGui.
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0) width = height = 0;
    SDL_GL_GetDrawableSize(window_, &drawable_width, &drawable_height);
    // The renderer takes the framebuffer as (int)(points * scale): the size
    // in points is the least float that gives back every pixel.
    auto points = [&](int pixels, float per_point) {
        float p = static_cast<float>(pixels) / per_point;
        while (static_cast<int>(p * per_point) < pixels) p = std::nextafter(p, FLT_MAX);
        return p;
    };
    if (width > 0 && height > 0) {
        // On X11 drawable and window sizes agree, so the ratio is 1 and the desktop's scale
        // carries the factor. Elsewhere scale_ stays 1 and the ratio carries the compositor's
        // scale.
        const ImVec2 framebuffer_scale(static_cast<float>(drawable_width) / static_cast<float>(width) * scale_,
                                       static_cast<float>(drawable_height) / static_cast<float>(height) * scale_);
        io.DisplayFramebufferScale = framebuffer_scale;
        io.DisplaySize = ImVec2(points(drawable_width, framebuffer_scale.x), points(drawable_height, framebuffer_scale.y));
    } else {
        io.DisplaySize = ImVec2(0, 0);
    }
    // -FLT_MAX marks an unknown pointer in ImGui and is left as it is; any other position is
    // divided by the scale into points.
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
        io.MousePos = ImVec2(io.MousePos.x / scale_, io.MousePos.y / scale_);
}

}  // namespace lorvex::gui
