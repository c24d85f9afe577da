#include "viewer/file_list.h"

#include <string>

#include "platform/gui/widgets.h"
#include "platform/gui/imgui_painter.h"
#include "platform/gui/ui.h"

namespace lorvex {

Color32 diff_line_color(DiffLineKind kind) {
    const auto index = static_cast<size_t>(kind);
    return index < DIFF_LINE_COLORS.size() ? DIFF_LINE_COLORS[index] : COLOR_TEXT;
}

Color32 file_hover_tint() { return premultiplied(COLOR_ACCENT, 20); }

std::string file_count_text(size_t count) { return std::to_string(count) + " files"; }

std::string_view file_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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
    gui::scroll_area(options, [&](const gui::Rect& /*visible*/) { show_file_rows(files, scroll_target); });
}

void show_file_rows(const std::vector<FileEntry>& files, std::optional<uint64_t>& scroll_target) {
    // Texts are painted straight onto the list: only its visible region cuts them.
    const std::unique_ptr<gui::Painter> painter = gui::region_painter();
    for (size_t i = 0; i < files.size(); ++i) {
        const FileEntry& file = files[i];
        const gui::Allocation row =
            gui::allocate_rect(static_cast<int>(i), {gui::available_size().x, FILE_ROW_HEIGHT});
        paint_file_row(*painter, row.rect, file, row.hovered);
        gui::describe_allocation(file_row_text(file), file.path);
        if (row.clicked) scroll_target = file.first_line;
        if (row.hovered) gui::tooltip(file.path);
    }
}

void show_diff_area(const std::vector<DiffLine>& lines, std::optional<uint64_t>& scroll_target) {
    gui::with_font(gui::FontFamily::monospace, DIFF_FONT_SIZE, [&] {
        const std::optional<uint64_t> target = scroll_target;
        scroll_target.reset();
        gui::ScrollAreaOptions options;
        options.id = DIFF_SCROLL_ID;
        options.horizontal = true;
        options.vertical = true;
        gui::scroll_area(options, [&](const gui::Rect& /*visible*/) { show_diff_lines(lines, target); });
    });
}

void show_diff_lines(const std::vector<DiffLine>& lines, std::optional<uint64_t> target) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const gui::Rect rect = gui::selectable_label(static_cast<int>(i), lines[i].text, diff_line_color(lines[i].kind));
        if (target && *target == i) gui::scroll_to_rect(rect);
    }
}

}  // namespace lorvex
