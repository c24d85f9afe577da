#pragma once

// A painter that paints nothing and records every call, with the clip
// rectangle in force, so that tests can check what was painted. Text widths
// come from a fixed width per character (UTF-8 code point), or from a width
// set for one exact text.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/painters/painter.h"

namespace lorvex::gui {

struct PaintCall {
    enum class Kind { rect, line, circle, text };
    Kind kind = Kind::rect;
    Rect clip;            // the painter's clip when the call was made
    Color32 color;

    Rect rect;            // rect
    float corner_radius = 0;

    Vec2 from, to;        // line
    float width = 0;

    Vec2 center;          // circle
    float radius = 0;

    Vec2 position;        // text, top left
    std::string text;
    FontFamily family = FontFamily::body;
    float size = 0;
};

class RecordingPainter final : public Painter {
public:
    explicit RecordingPainter(const Rect& clip, float glyph_width = 7.0f);

    // Every call made through this painter and the painters clipped from it.
    const std::vector<PaintCall>& calls() const { return shared_->calls; }
    void clear() { shared_->calls.clear(); }

    // `text` measures `width` from now on, whatever its length.
    void set_text_width(const std::string& text, float width);
    void set_glyph_width(float width) { shared_->glyph_width = width; }

    Rect clip_rect() const override { return clip_; }
    void fill_rect(const Rect& rect, Color32 color, float corner_radius = 0.0f) override;
    void line(Vec2 from, Vec2 to, Color32 color, float width) override;
    void fill_circle(Vec2 center, float radius, Color32 color) override;
    void text(Vec2 top_left, std::string_view text, FontFamily family, float size,
              Color32 color) override;
    float text_width(std::string_view text, FontFamily family, float size) override;
    std::unique_ptr<Painter> clipped(const Rect& clip) override;

private:
    struct Shared {
        std::vector<PaintCall> calls;
        float glyph_width = 7.0f;
        std::unordered_map<std::string, float> widths;
    };
    RecordingPainter(std::shared_ptr<Shared> shared, const Rect& clip);
    // A new call of `kind` under the current clip.
    PaintCall& record(PaintCall::Kind kind, Color32 color);

    std::shared_ptr<Shared> shared_;
    Rect clip_;
};

}  // namespace lorvex::gui
