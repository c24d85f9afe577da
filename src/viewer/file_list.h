#pragma once

// The contents of the diff panel: the list of changed files, whose rows
// scroll the diff text to a file's patch, and the diff text coloured by
// line kind.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/colors.h"
#include "platform/gui/painter.h"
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

inline constexpr float FILE_ROW_HEIGHT = 18.0f;
inline constexpr float FILE_HOVER_RADIUS = 2.0f;
inline constexpr float DIFF_FONT_SIZE = 13.0f;
inline constexpr const char* FILE_LIST_SCROLL_ID = "##lorvex.file_list_scroll";
inline constexpr const char* DIFF_SCROLL_ID = "##lorvex.diff_scroll";

// The accent colour at alpha 20 under the hovered row.
Color32 file_hover_tint();

// The header of the list: the number of files, always with the word "files".
std::string file_count_text(size_t count);

// The part of a path after its last "/".
std::string_view file_name(std::string_view path);

// A file row as read aloud: the name and the counts, as the row shows them.
std::string file_row_text(const FileEntry& file);

// Paints one file row into `row`: the hover tint, the name and the counts.
void paint_file_row(gui::Painter& painter, const gui::Rect& row, const FileEntry& file, bool hovered);

// The body of the file list panel: the "{} files" header and the rows; a
// click on a row sets `scroll_target` to the file's first line.
void show_file_list(const std::vector<FileEntry>& files, std::optional<uint64_t>& scroll_target);
void show_file_rows(const std::vector<FileEntry>& files, std::optional<uint64_t>& scroll_target);

// The body of the diff text area: takes `scroll_target` (leaving it empty)
// and shows every line, scrolling the target line to the top.
void show_diff_area(const std::vector<DiffLine>& lines, std::optional<uint64_t>& scroll_target);
void show_diff_lines(const std::vector<DiffLine>& lines, std::optional<uint64_t> target);

}  // namespace lorvex
