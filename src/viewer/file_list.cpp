/*
 * Draws the changed-file list: a header with the file count, then a scroll area whose body draws
 * only the rows near the visible rectangle and reserves room for the rest. Each drawn row is
 * allocated as a toolkit item, painted with the hover tint, the file name and its added and
 * removed counts, and described with the same text. A click writes the file's first diff line into
 * the shared scroll target, which the diff text consumes. Row tops are computed arithmetically, so
 * the drawn subset lands exactly where a full layout would put each row.
 */
#include "viewer/file_list.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/widgets/widgets.h"
#include "gui/painters/imgui_painter.h"
#include "gui/widgets/ui.h"

namespace lorvex {

Color32 file_hover_tint() { return premultiplied(COLOR_ACCENT, 20); }

std::string file_count_text(size_t count) { return std::to_string(count) + " files"; }

// With no "/", the whole path is the name. "src/a.cpp" gives "a.cpp", and a path ending in "/"
// gives an empty name.
std::string_view file_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Zero counts are left out, as paint_file_row leaves them out: 3 additions and no deletions give
// "a.cpp +3".
std::string file_row_text(const FileEntry& file) {
    std::string text(file_name(file.path));
    if (file.additions > 0) text += " +" + std::to_string(file.additions);
    if (file.deletions > 0) text += " -" + std::to_string(file.deletions);
    return text;
}

void paint_file_row(gui::Painter& painter, const gui::Rect& row, const FileEntry& file, bool hovered) {
    using gui::FontFamily;
    if (hovered) painter.fill_rect(row, file_hover_tint(), FILE_HOVER_RADIUS);
    const float left = row.min.x + 4.0f;
    const float centre = (row.min.y + row.max.y) / 2.0f;
    const std::string_view name = file_name(file.path);
    float name_width = 0.0f;
    // An empty name is not painted and keeps width 0, so the counts start 6 points after the left
    // edge.
    if (!name.empty()) {
        painter.text({left, centre - 7.0f}, name, FontFamily::monospace, 12.0f,
                     hovered ? COLOR_TEXT_HOVER : COLOR_TEXT);
        name_width = painter.text_width(name, FontFamily::monospace, 12.0f);
    }
    float x = left + name_width + 6.0f;
    if (file.additions > 0) {
        std::string added = "+";
        added += std::to_string(file.additions);
        painter.text({x, centre - 6.0f}, added, FontFamily::monospace, 10.0f, COLOR_GREEN);
        // Only the additions advance x, so the deletions follow them after a 3-point gap, or sit
        // where the additions would have started when there are none.
        x += painter.text_width(added, FontFamily::monospace, 10.0f) + 3.0f;
    }
    if (file.deletions > 0) {
        std::string removed = "-";
        removed += std::to_string(file.deletions);
        painter.text({x, centre - 6.0f}, removed, FontFamily::monospace, 10.0f, COLOR_RED);
    }
}

void show_file_list(const std::vector<FileEntry>& files, std::optional<uint64_t>& scroll_target) {
    gui::label(file_count_text(files.size()), gui::FontFamily::body, 11.0f, gui::to_imgui(COLOR_DIM));
    gui::vertical_space(4.0f);
    gui::ScrollAreaOptions options;
    options.id = FILE_LIST_SCROLL_ID;
    options.vertical = true;
    // The lambda captures by reference, so a click inside the area writes the caller's
    // scroll_target during this call.
    gui::scroll_area(options, [&](const gui::Rect& visible) { show_file_rows(files, scroll_target, visible); });
}

void show_file_rows(const std::vector<FileEntry>& files, std::optional<uint64_t>& scroll_target,
                    const gui::Rect& visible) {
    // Returning here also avoids top(n - 1) below, which would wrap for n = 0.
    if (files.empty()) return;
    // Texts are painted straight onto the list: only its visible region cuts them.
    const std::unique_ptr<gui::Painter> painter = gui::region_painter();
    const gui::Vec2 start = gui::cursor_position();
    const float width = gui::available_size().x;
    // Rows stand where the toolkit would put them one after another: the
    // first at the start, each next one at the floor of the previous top plus
    // the row and the spacing.
    const double step = std::floor(static_cast<double>(FILE_ROW_HEIGHT + gui::item_spacing_y()));
    // Row 0 keeps the unfloored start, and later rows are a whole step apart. With start.y =
    // 100.3, spacing 4 and rows of 18: step = 22, second = floor(122.3) = 122, so row 2 starts at
    // 144.
    const double second = std::floor(static_cast<double>(start.y) + FILE_ROW_HEIGHT + gui::item_spacing_y());
    auto top = [&](size_t i) {
        return i == 0 ? start.y : static_cast<float>(second + step * static_cast<double>(i - 1));
    };
    // The rows that meet the visible rectangle, and one more on each side.
    const size_t n = files.size();
    // Row i ≥ 1 starts at second + step·(i − 1). With visible 150..300: above = floor(28/22) = 1
    // and below = ceil(178/22) + 2 = 11, so rows 1..10 are drawn. Row 1 lies just above the first
    // row that meets the view, and row 10 just below the last one.
    const double above = std::floor((visible.min.y - second) / step);
    const double below = std::ceil((visible.max.y - second) / step) + 2;
    // The sign is checked before the cast because converting a negative double to size_t is
    // undefined. Both ends are clamped to the file count.
    const size_t first = above < 0 ? 0 : std::min(n, static_cast<size_t>(above));
    const size_t last = below < 0 ? 0 : std::min(n, static_cast<size_t>(below));
    for (size_t i = first; i < last; ++i) {
        const FileEntry& file = files[i];
        gui::set_cursor_position({start.x, top(i)});
        // The row index is the item id, whichever rows happen to be drawn.
        const gui::Allocation row = gui::allocate_rect(static_cast<int>(i), {width, FILE_ROW_HEIGHT});
        paint_file_row(*painter, row.rect, file, row.hovered);
        gui::describe_allocation(file_row_text(file), file.path);
        if (row.clicked) scroll_target = file.first_line;
        if (row.hovered) gui::tooltip(file.path);
    }
    // The list ends where it would with every row drawn.
    gui::take_room({start.x, top(n - 1)}, {std::max(1.0f, width), FILE_ROW_HEIGHT});
}

}  // namespace lorvex
