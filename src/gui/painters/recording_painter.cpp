/*
 * Records each paint call into a list shared by a painter and every painter clipped from it,
 * stamping each entry with the clip in force. record appends the entry, and each public drawing
 * method fills in the fields for its kind. Text widths come from an exact-text override first, and
 * otherwise from the code-point count times the glyph width.
 */
#include "gui/painters/recording_painter.h"

#include "base/utf8.h"

namespace lorvex::gui {

RecordingPainter::RecordingPainter(const Rect& clip, float glyph_width)
    : shared_(std::make_shared<Shared>()), clip_(clip) {
    shared_->glyph_width = glyph_width;
}

RecordingPainter::RecordingPainter(std::shared_ptr<Shared> shared, const Rect& clip)
    : shared_(std::move(shared)), clip_(clip) {}

void RecordingPainter::set_text_width(const std::string& text, float width) {
    // Overwrites any earlier width set for the same text.
    shared_->widths[text] = width;
}

PaintCall& RecordingPainter::record(PaintCall::Kind kind, Color32 color) {
    // The reference stays valid only until the next call appends, since the vector may reallocate.
    PaintCall& call = shared_->calls.emplace_back();
    call.kind = kind;
    call.clip = clip_;
    call.color = color;
    return call;
}

void RecordingPainter::fill_rect(const Rect& rect, Color32 color, float corner_radius) {
    PaintCall& call = record(PaintCall::Kind::rect, color);
    call.rect = rect;
    call.corner_radius = corner_radius;
}

void RecordingPainter::line(Vec2 from, Vec2 to, Color32 color, float width) {
    PaintCall& call = record(PaintCall::Kind::line, color);
    call.from = from;
    call.to = to;
    call.width = width;
}

void RecordingPainter::fill_circle(Vec2 center, float radius, Color32 color) {
    PaintCall& call = record(PaintCall::Kind::circle, color);
    call.center = center;
    call.radius = radius;
}

void RecordingPainter::text(Vec2 top_left, std::string_view text, FontFamily family, float size,
                            Color32 color) {
    PaintCall& call = record(PaintCall::Kind::text, color);
    call.position = top_left;
    call.text = std::string(text);
    call.family = family;
    call.size = size;
}

float RecordingPainter::text_width(std::string_view text, FontFamily /*family*/,
                                   float /*size*/) {
    if (auto it = shared_->widths.find(std::string(text)); it != shared_->widths.end()) {
        return it->second;
    }
    // Family and size are ignored; with glyph width 7, "héllo" counts five code points and
    // measures 35.
    return static_cast<float>(utf8_length(text)) * shared_->glyph_width;
}

std::unique_ptr<Painter> RecordingPainter::clipped(const Rect& clip) {
    // The constructor that takes shared state is private, so make_unique cannot reach it and new
    // is used directly.
    return std::unique_ptr<Painter>(new RecordingPainter(shared_, intersect(clip_, clip)));
}

}  // namespace lorvex::gui
