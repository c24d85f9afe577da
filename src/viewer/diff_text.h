#pragma once

// The diff text: every line of the shown diff in the colour of its kind, in
// a scroll area that fills the diff panel's central area. The wrapped height
// of every line is worked out once for a diff, a wrap width and a font and
// kept; each frame lays out and draws only the lines in view, and the
// positions of all the others, the scroll range and the jump to a file's
// first line come from the kept heights.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/theme.h"
#include "gui/painters/painter.h"
#include "gui/widgets/widgets.h"
#include "repository/types.h"

namespace lorvex {

// Text colour of a diff line, indexed by its kind.
inline constexpr std::array<Color32, 8> DIFF_LINE_COLORS = {
    COLOR_TEXT,          // context
    COLOR_GREEN,         // added
    COLOR_RED,           // removed
    hex_rgb(0x89b4fa),   // hunk_header
    hex_rgb(0xcba6f7),   // commit_header
    hex_rgb(0xcba6f7),   // file_header
    COLOR_YELLOW,        // path_header
    COLOR_DIM,           // stat
};
Color32 diff_line_color(DiffLineKind kind);

inline constexpr float DIFF_FONT_SIZE = 13.0f;
inline constexpr const char* DIFF_SCROLL_ID = "##lorvex.diff_scroll";

// What the diff text keeps from frame to frame: each line's text as the
// toolkit draws it, its rows at the wrap width, and the top of every line as
// the toolkit would place it, line after line, from the start of the area.
class DiffTextLayout {
public:
    // Brings the layout up to date, in the current font: the texts when
    // `lines` is another list, the rows when the wrap width or the font
    // changed, the tops when the start's fraction of a point or the spacing
    // changed. Otherwise costs nothing.
    void update(const std::vector<DiffLine>& lines, float wrap_width, float start_y, float spacing);
    // The next update takes the texts again: the lines changed in place.
    void forget() { *this = DiffTextLayout{}; }

    size_t size() const { return line_rows_.empty() ? 0 : line_rows_.size() - 1; }
    // Top of line `i` below the area's start; `i` = size() gives where a
    // further line would start.
    double top(size_t i) const { return tops_[i]; }
    float height(size_t i) const { return row_height_ * static_cast<float>(line_rows_[i + 1] - line_rows_[i]); }
    float width(size_t i) const { return widths_[i]; }
    float max_width() const { return max_width_; }
    std::span<const gui::TextRow> rows(size_t i) const {
        return {rows_.data() + line_rows_[i], line_rows_[i + 1] - line_rows_[i]};
    }
    // Line `i`'s text as the toolkit takes it.
    std::string_view shown(const std::vector<DiffLine>& lines, size_t i) const;
    // The lines whose tops lie between `from` and `to` below the start, and
    // the line above them: [first, last).
    std::pair<size_t, size_t> lines_between(double from, double to) const;

private:
    void take_texts(const std::vector<DiffLine>& lines);
    void wrap(const std::vector<DiffLine>& lines, float wrap_width);
    void place(double fraction, float spacing);

    // The list the texts were taken from.
    bool taken_ = false;
    const DiffLine* source_ = nullptr;
    size_t source_size_ = 0;
    // Per line: SAME_TEXT, EMPTY_TEXT, or 2 + an index into shown_texts_.
    static constexpr uint32_t SAME_TEXT = 0, EMPTY_TEXT = 1;
    std::vector<uint32_t> text_slots_;
    std::vector<std::string> shown_texts_;

    // What the rows were wrapped for.
    bool wrapped_ = false;
    float wrap_width_ = 0;
    gui::TextLayoutKey font_;
    float row_height_ = 0;
    std::vector<gui::TextRow> rows_;
    std::vector<size_t> line_rows_;  // line i has rows [line_rows_[i], line_rows_[i + 1])
    std::vector<float> widths_;
    float max_width_ = 0;

    // What the tops were placed for.
    bool placed_ = false;
    double fraction_ = 0;
    float spacing_ = 0;
    std::vector<double> tops_;
};

// The body of the diff text area: takes `scroll_target` (leaving it empty)
// and shows the lines in a scroll area, scrolling the target line to the top.
void show_diff_area(const std::vector<DiffLine>& lines, std::optional<uint64_t>& scroll_target,
                    DiffTextLayout& layout);
// Inside the scroll area, whose visible rectangle is `visible`: the lines in
// view, each a selectable label, and room for all the others.
void show_diff_lines(const std::vector<DiffLine>& lines, std::optional<uint64_t> target, DiffTextLayout& layout,
                     const gui::Rect& visible);

}  // namespace lorvex
