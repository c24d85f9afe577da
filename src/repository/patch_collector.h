#pragma once

// Turns libgit2's printed patch into typed diff lines, counting each file's
// added and removed lines and noting where its patch begins.

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "repository/types.h"

namespace lorvex {

// What one git_diff_print fills in; handed to collect_patch_line as its payload.
struct PatchState {
    PatchState(std::optional<uint64_t> current, std::vector<FileEntry>& file_list,
               std::vector<DiffLine>& line_list)
        : current_file(current), files(file_list), lines(line_list) {}

    std::optional<uint64_t> current_file;  // index into files of the file being printed
    std::vector<FileEntry>& files;         // complete before printing; only numbers change
    std::vector<DiffLine>& lines;          // appended to
    // The first entry of each path, made at the first search: a commit
    // with many files would otherwise search the list once per line.
    std::unordered_map<std::string_view, size_t> first_entry;
    bool indexed = false;
};

// The delta's new path, else its old path, else empty; empty when not valid UTF-8.
std::string delta_path(const git_diff_delta* delta);

// The kind of a line that is neither added, removed nor a header, by how its
// content begins.
DiffLineKind classify_by_prefix(std::string_view content);

// A git_diff_line_cb; `payload` is a PatchState. Always returns 0.
int collect_patch_line(const git_diff_delta* delta, const git_diff_hunk* hunk,
                       const git_diff_line* line, void* payload);

}  // namespace lorvex
