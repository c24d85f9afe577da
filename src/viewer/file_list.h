#pragma once

// The list of changed files beside the diff text: a row per file with its
// name and counts; a click on a row scrolls the diff text to the file's patch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/theme.h"
#include "gui/painters/painter.h"
#include "repository/types.h"

namespace lorvex {

inline constexpr float FILE_ROW_HEIGHT = 18.0f;
inline constexpr float FILE_HOVER_RADIUS = 2.0f;
inline constexpr const char* FILE_LIST_SCROLL_ID = "##lorvex.file_list_scroll";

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
// Inside the list's scroll area, whose visible rectangle is `visible`: the
// rows in view, and room for all the others.
void show_file_rows(const std::vector<FileEntry>& files, std::optional<uint64_t>& scroll_target,
                    const gui::Rect& visible);

}  // namespace lorvex
