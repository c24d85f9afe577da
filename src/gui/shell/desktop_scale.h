#pragma once

// The desktop's scale. On Wayland the compositor scales the window and SDL
// reports it as the ratio of drawable to window size. On X11 every size is
// in pixels, and desktops publish their scale as the X resource Xft.dpi
// (96 per 100 %) in the root window's RESOURCE_MANAGER property: the window
// is sized, drawn and read in pixels there, while the toolkit keeps working
// in points (pixels / scale).

#include <memory>
#include <optional>
#include <string_view>

struct ImDrawData;
struct ImFontAtlas;
struct ImGuiIO;
struct SDL_Window;

namespace lorvex::gui {

// The value of Xft.dpi in the text of an X resource database; none when it
// is missing or not a positive number.
std::optional<double> xft_dpi(std::string_view resources);

// dpi / 96 within 0.5 to 4; 1 without a usable dpi.
float scale_for_dpi(std::optional<double> dpi);

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The room a title bar takes above a Wayland window's content: libdecor's
// title bar, which SDL draws where the compositor draws none, and about what
// a compositor's own takes. SDL counts neither in the window's size.
constexpr int WAYLAND_TITLE_BAR_POINTS = 24;

// A size in points at a scale, in whole pixels, shrunk to fit an area
// (ignored when it has no size).
PixelSize fit_window(float width_points, float height_points, float scale, int area_width, int area_height);

// At a fractional scale a text placed on a whole point may start between
// two pixels, and its glyphs, rasterised at the pixel size, would be drawn
// blurred across both: moves each glyph onto whole pixels, leaving its size.
void align_glyphs_to_pixels(ImDrawData& data, const ImFontAtlas& atlas);

// Keeps the toolkit in points on a window whose sizes are pixels on X11.
class DesktopScale {
public:
    // Reads the desktop's scale when the window is an X11 window, and from
    // then on notices when the desktop changes it.
    explicit DesktopScale(SDL_Window* window);
    ~DesktopScale();
    DesktopScale(const DesktopScale&) = delete;
    DesktopScale& operator=(const DesktopScale&) = delete;

    float factor() const { return scale_; }

    // Gives the window a size in points at the current scale, within the
    // usable area of its display, a title bar's room included on Wayland.
    // True when the window had to be made smaller than asked.
    bool size_window(float width_points, float height_points);

    // Whether the window is a Wayland window.
    bool wayland() const { return wayland_; }

    // After the SDL backend's new frame: display size and pointer in points,
    // framebuffer scale in pixels per point. Takes a changed desktop scale
    // first, resizing the window so that it keeps its size in points.
    void to_points(ImGuiIO& io);

private:
    struct X11;
    SDL_Window* window_;
    float scale_ = 1.0f;
    bool wayland_ = false;
    std::unique_ptr<X11> x11_;
};

}  // namespace lorvex::gui
