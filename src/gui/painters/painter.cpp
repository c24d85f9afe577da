/*
 * Computes the overlap of two rectangles, holding each max at or past min so that disjoint inputs
 * give zero size.
 */
#include "gui/painters/painter.h"

#include <algorithm>

namespace lorvex::gui {

Rect intersect(const Rect& a, const Rect& b) {
    Rect r;
    r.min.x = std::max(a.min.x, b.min.x);
    r.min.y = std::max(a.min.y, b.min.y);
    r.max.x = std::max(r.min.x, std::min(a.max.x, b.max.x));
    r.max.y = std::max(r.min.y, std::min(a.max.y, b.max.y));
    return r;
}

}  // namespace lorvex::gui
