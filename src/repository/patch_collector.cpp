/*
 * Turns each line libgit2 prints for a diff into a DiffLine appended to the shared PatchState,
 * typed by the line's origin or, failing that, by how its text begins. Before each line,
 * select_file points the state at the first FileEntry with the delta's path, so the line's
 * additions and deletions are counted against that file. It builds the path index on first use and
 * records where each entered file's lines begin.
 */
#include "repository/patch_collector.h"

#include "base/utf8.h"

namespace lorvex {

namespace {

// Points current_file at the entry the line belongs to, marking where a newly
// entered file's patch begins.
void select_file(PatchState& state, const std::string& path) {
    // Still on the file of the previous line: keep it, and leave its first_line where it was set.
    if (state.current_file && *state.current_file < state.files.size() &&
        state.files[*state.current_file].path == path)
        return;
    // Cleared first, so a path absent from files leaves no file current and its lines are counted
    // against none.
    state.current_file.reset();
    if (!state.indexed) {
        // Paths stay as they are while printing, so the views stay valid;
        // emplace keeps the first entry of a repeated path.
        state.first_entry.reserve(state.files.size());
        for (size_t i = 0; i < state.files.size(); ++i) state.first_entry.emplace(state.files[i].path, i);
        state.indexed = true;
    }
    auto found = state.first_entry.find(path);
    if (found == state.first_entry.end()) return;
    state.current_file = found->second;
    // The index the next appended line will take; with 120 lines collected, first_line becomes
    // 120.
    state.files[found->second].first_line = state.lines.size();
}

}  // namespace

std::string delta_path(const git_diff_delta* delta) {
    if (delta == nullptr) return std::string();
    const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    if (path == nullptr) return std::string();
    return utf8_or_empty(path);
}

DiffLineKind classify_by_prefix(std::string_view content) {
    if (content.starts_with("diff ") || content.starts_with("index "))
        return DiffLineKind::file_header;
    if (content.starts_with("--- ") || content.starts_with("+++ "))
        return DiffLineKind::path_header;
    if (content.starts_with("@@")) return DiffLineKind::hunk_header;
    return DiffLineKind::context;
}

int collect_patch_line(const git_diff_delta* delta, const git_diff_hunk* /*hunk*/,
                       const git_diff_line* line, void* payload) {
    auto& state = *static_cast<PatchState*>(payload);
    select_file(state, delta_path(delta));

    std::string_view raw;
    if (line != nullptr && line->content != nullptr)
        raw = std::string_view(line->content, line->content_len);
    // Text that is not valid UTF-8 is dropped, so such a line keeps only its prefix.
    if (!is_valid_utf8(raw)) raw = std::string_view();
    while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);

    FileEntry* entry = state.current_file ? &state.files[*state.current_file] : nullptr;
    // A null line counts as context and is typed by its (empty) text.
    const char origin = line != nullptr ? line->origin : ' ';
    char prefix = 0;
    DiffLineKind kind;
    switch (origin) {
        case GIT_DIFF_LINE_ADDITION:
            kind = DiffLineKind::added;
            prefix = '+';
            if (entry != nullptr) ++entry->additions;
            break;
        case GIT_DIFF_LINE_DELETION:
            kind = DiffLineKind::removed;
            prefix = '-';
            if (entry != nullptr) ++entry->deletions;
            break;
        case GIT_DIFF_LINE_FILE_HDR:
        case GIT_DIFF_LINE_HUNK_HDR:
            kind = DiffLineKind::hunk_header;
            break;
        default:
            kind = classify_by_prefix(raw);
            break;
    }
    // Sized once, so that large patches hold no slack.
    DiffLine out{std::string(raw.size() + (prefix != 0 ? 1 : 0), prefix), kind};
    raw.copy(out.text.data() + (prefix != 0 ? 1 : 0), raw.size());
    state.lines.push_back(std::move(out));
    return 0;
}

}  // namespace lorvex
