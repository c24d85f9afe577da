/*
 * Lays out diff lines for drawing in three cached stages held by DiffTextLayout. The stages are
 * the text shown for each line, its wrapping at a width and font, and the line tops for the
 * fractional part of the start position. update reruns a stage only when its inputs change, and
 * each rerun marks the later stages stale. show_diff_lines then finds the lines in view by binary
 * search over the tops and draws only those.
 */
#include "viewer/diff_text.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "gui/widgets/ui.h"

namespace lorvex {

Color32 diff_line_color(DiffLineKind kind) {
    const auto index = static_cast<size_t>(kind);
    // Kinds outside the colour table fall back to the plain text colour.
    return index < DIFF_LINE_COLORS.size() ? DIFF_LINE_COLORS[index] : COLOR_TEXT;
}

std::string_view DiffTextLayout::shown(const std::vector<DiffLine>& lines, size_t i) const {
    const uint32_t slot = text_slots_[i];
    if (slot == SAME_TEXT) return lines[i].text;
    if (slot == EMPTY_TEXT) return {};
    // Stored texts are numbered from 2, past the two reserved marks.
    return shown_texts_[slot - 2];
}

void DiffTextLayout::take_texts(const std::vector<DiffLine>& lines) {
    taken_ = true;
    // The lines are recognised on later calls by their data pointer and size.
    source_ = lines.data();
    source_size_ = lines.size();
    text_slots_.assign(lines.size(), SAME_TEXT);
    shown_texts_.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        // ASCII reaches the toolkit as it is; the rest notes its characters
        // for the font atlas and may change.
        if (all_ascii(text)) continue;
        std::string shown = gui::display_text(text);
        // Text that the display conversion leaves unchanged keeps the same-text mark and is not
        // copied.
        if (shown == text) continue;
        if (shown.empty()) {
            text_slots_[i] = EMPTY_TEXT;
            continue;
        }
        text_slots_[i] = static_cast<uint32_t>(shown_texts_.size() + 2);
        shown_texts_.push_back(std::move(shown));
    }
    wrapped_ = false;
}

void DiffTextLayout::wrap(const std::vector<DiffLine>& lines, float wrap_width) {
    wrap_width_ = wrap_width;
    font_ = gui::text_layout_key();
    row_height_ = gui::text_row_height();
    rows_.clear();
    rows_.reserve(lines.size());
    // line_rows_ holds running totals, so line i's rows run from entry i to entry i+1: lines
    // wrapping to 1 and 3 rows give 0, 1, 4.
    line_rows_.assign(1, 0);
    line_rows_.reserve(lines.size() + 1);
    widths_.resize(lines.size());
    max_width_ = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = shown(lines, i);
        widths_[i] = gui::wrap_and_measure(text, wrap_width, rows_);
        line_rows_.push_back(rows_.size());
        max_width_ = std::max(max_width_, widths_[i]);
    }
    wrapped_ = true;
    placed_ = false;
}

void DiffTextLayout::place(double fraction, float spacing) {
    fraction_ = fraction;
    spacing_ = spacing;
    // As the toolkit steps from one item to the next: the next top is the
    // floor of this top plus the height and the spacing, counted from the
    // start's whole point.
    const size_t n = size();
    tops_.resize(n + 1);
    double z = fraction;
    tops_[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        // With fraction 0.25, height 17.6 and spacing 4, the next point is floor(21.85) = 21,
        // which is a top of 20.75 from the start.
        z = std::floor(z + static_cast<double>(height(i)) + static_cast<double>(spacing));
        tops_[i + 1] = z - fraction;
    }
    placed_ = true;
}

void DiffTextLayout::update(const std::vector<DiffLine>& lines, float wrap_width, float start_y, float spacing) {
    if (!taken_ || lines.data() != source_ || lines.size() != source_size_) take_texts(lines);
    if (!wrapped_ || wrap_width != wrap_width_ || !(gui::text_layout_key() == font_)) wrap(lines, wrap_width);
    // Only the fractional part of the start matters: 103.25 gives 0.25.
    const double fraction = static_cast<double>(start_y) - std::floor(static_cast<double>(start_y));
    if (!placed_ || fraction != fraction_ || spacing != spacing_) place(fraction, spacing);
}

std::pair<size_t, size_t> DiffTextLayout::lines_between(double from, double to) const {
    const size_t n = size();
    const auto begin = tops_.begin(), end = tops_.begin() + static_cast<ptrdiff_t>(n);
    auto first = std::upper_bound(begin, end, from);
    if (first != begin) --first;
    const auto last = std::upper_bound(first, end, to);
    return {static_cast<size_t>(first - begin), static_cast<size_t>(last - begin)};
}

void show_diff_area(const std::vector<DiffLine>& lines, std::optional<uint64_t>& scroll_target,
                    DiffTextLayout& layout) {
    gui::with_font(gui::FontFamily::monospace, DIFF_FONT_SIZE, [&] {
        // The target is taken and cleared before drawing, so each scroll request is served once.
        const std::optional<uint64_t> target = scroll_target;
        scroll_target.reset();
        gui::ScrollAreaOptions options;
        options.id = DIFF_SCROLL_ID;
        options.horizontal = true;
        options.vertical = true;
        gui::scroll_area(options, [&](const gui::Rect& visible) { show_diff_lines(lines, target, layout, visible); });
    });
}

void show_diff_lines(const std::vector<DiffLine>& lines, std::optional<uint64_t> target, DiffTextLayout& layout,
                     const gui::Rect& visible) {
    // With no lines there is nothing to lay out, and the content size below needs a last line.
    if (lines.empty()) return;
    const gui::Vec2 start = gui::cursor_position();
    layout.update(lines, std::max(1.0f, gui::available_size().x), start.y, gui::item_spacing_y());
    const size_t n = layout.size();
    auto top = [&](size_t i) { return static_cast<float>(static_cast<double>(start.y) + layout.top(i)); };
    auto draw = [&](size_t i) {
        gui::set_cursor_position({start.x, top(i)});
        gui::wrapped_label(static_cast<int>(i), layout.shown(lines, i), layout.rows(i), layout.width(i),
                           diff_line_color(lines[i].kind));
    };

    // The lines in view, and a line's height beyond them.
    const double margin = gui::text_row_height();
    const auto [first, last] = layout.lines_between(visible.min.y - start.y - margin, visible.max.y - start.y + margin);
    for (size_t i = first; i < last; ++i) draw(i);
    // The line holding the text selection keeps it, and copies it, while
    // out of view.
    if (const std::optional<int> selected = gui::selected_label_index()) {
        const auto i = static_cast<size_t>(*selected);
        // Checked against n, since the index comes from the toolkit rather than from these lines.
        if (*selected >= 0 && i < n && (i < first || i >= last)) draw(i);
    }

    if (target && *target < n) {
        const size_t i = *target;
        // Scrolls to the target line's full laid-out rectangle, even when that line is not drawn
        // this frame.
        gui::scroll_to_rect({{start.x, top(i)}, {start.x + layout.width(i), top(i) + layout.height(i)}});
    }
    // The content ends where it would with every line drawn.
    gui::take_room({start.x, top(n - 1)}, {layout.max_width(), layout.height(n - 1)});
}

}  // namespace lorvex
