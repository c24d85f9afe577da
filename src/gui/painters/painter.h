#pragma once

// What the viewer paints with: filled shapes, segments and one-line texts in
// logical points, each clipped to the painter's rectangle. Kept free of the
// toolkit so that painting code can be tested with a recording painter.

#include <memory>
#include <string_view>

#include "gui/painters/color.h"
#include "gui/text/fonts.h"

namespace lorvex::gui {

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

// From `min` (top left) to `max` (bottom right), edges included.
struct Rect {
    Vec2 min;
    Vec2 max;
    bool operator==(const Rect&) const = default;

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
};

// The overlap of two rectangles; an empty overlap has max == min.
Rect intersect(const Rect& a, const Rect& b);

class Painter {
public:
    virtual ~Painter() = default;

    // Everything painted is cut to this rectangle.
    virtual Rect clip_rect() const = 0;

    // Colours are premultiplied. A corner radius of 0 gives square corners.
    virtual void fill_rect(const Rect& rect, Color32 color, float corner_radius = 0.0f) = 0;
    virtual void line(Vec2 from, Vec2 to, Color32 color, float width) = 0;
    virtual void fill_circle(Vec2 center, float radius, Color32 color) = 0;

    // A text laid out on one line, never wrapped, placed by its top-left corner.
    virtual void text(Vec2 top_left, std::string_view text, FontFamily family, float size,
                      Color32 color) = 0;
    // The width of `text` laid out on one line.
    virtual float text_width(std::string_view text, FontFamily family, float size) = 0;

    // A painter onto the same surface, clipped to `clip` within this one's clip.
    virtual std::unique_ptr<Painter> clipped(const Rect& clip) = 0;
};

}  // namespace lorvex::gui
