#pragma once

// What the tests of painted rows share: the recording painter's names, the
// width it gives each character, and its calls of one kind.

#include <vector>

#include "gui/painters/recording_painter.h"

namespace lorvex::test {

using gui::PaintCall;
using gui::RecordingPainter;
using gui::Rect;
using gui::Vec2;
using Kind = PaintCall::Kind;

inline constexpr float GLYPH = 7.0f;  // the recording painter's width per character

// The calls of `kind` among `calls`, in order.
inline std::vector<PaintCall> of_kind(const std::vector<PaintCall>& calls, Kind kind) {
    std::vector<PaintCall> out;
    for (const PaintCall& c : calls) {
        if (c.kind == kind) out.push_back(c);
    }
    return out;
}

}  // namespace lorvex::test
