/*
 * Builds the text views of a commit, of the working tree and of the index. libgit2 diffs two
 * trees, a tree against the index, or the index against the working tree. Each view is a header
 * block, a blank line, a statistics block and the patch, with a file list whose entries point at
 * each file's first patch line. load_diff picks the view by id, where two reserved ids stand for
 * the working tree and the index. The statistics and the patch normally come from one patch per
 * delta, whose counts feed statistics text laid out like libgit2's full format. If any patch
 * fails, libgit2's own statistics and printing are used instead, and each of them makes the
 * patches again.
 */
#include "repository/diff.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/date_format.h"
#include "base/utf8.h"
#include "repository/patch_collector.h"
#include "repository/reference_list.h"

namespace lorvex {

namespace {

git_diff_options make_options(const DiffSettings& settings, int64_t big_file_threshold) {
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.context_lines = settings.context_lines;
    // libgit2 then reads only a blob's header to learn its size.
    opts.max_size = big_file_threshold;
    // The whitespace flag is set or cleared explicitly, so the options depend only on the settings
    // and not on what git_diff_options_init left there.
    if (settings.ignore_whitespace)
        opts.flags |= GIT_DIFF_IGNORE_WHITESPACE;
    else
        opts.flags &= ~static_cast<uint32_t>(GIT_DIFF_IGNORE_WHITESPACE);
    return opts;
}

// Cuts `text` after every line feed; each piece loses its line feed and then a
// carriage return before it. A last piece without a line feed stays whole.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    // For "a\r\nb\n" this yields "a" and then "b": a final line feed adds no empty piece after it,
    // "\n\n" yields two empty pieces, and empty text yields none.
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            fn(text);
            return;
        }
        std::string_view piece = text.substr(0, lf);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        fn(piece);
        text.remove_prefix(lf + 1);
    }
}

// There is one entry per delta, in delta order, so files[i] matches delta i; only the path is set
// here, and first lines are filled in by the patch pass.
std::vector<FileEntry> file_list(git_diff* diff) {
    std::vector<FileEntry> files;
    const size_t count = git_diff_num_deltas(diff);
    files.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        FileEntry entry;
        entry.path = delta_path(git_diff_get_delta(diff, i));
        files.push_back(std::move(entry));
    }
    return files;
}

void append_stats(git_diff* diff, std::vector<DiffLine>& lines) {
    git_diff_stats* raw = nullptr;
    // If the statistics cannot be computed or rendered, only the trailing blank line is added;
    // text that is not valid UTF-8 is dropped whole rather than line by line.
    if (git_diff_get_stats(&raw, diff) >= 0) {
        DiffStatsPtr stats(raw);
        GitBuf text;
        if (git_diff_stats_to_buf(&text.buf, stats.get(), GIT_DIFF_STATS_FULL, STATS_WIDTH) >= 0) {
            const std::string_view view(text.buf.ptr != nullptr ? text.buf.ptr : "", text.buf.size);
            if (is_valid_utf8(view))
                for_each_line(view, [&](std::string_view l) {
                    lines.push_back(new_diff_line(l, DiffLineKind::stat));
                });
        }
    }
    lines.push_back(new_diff_line("", DiffLineKind::context));
}

void append_patch(git_diff* diff, std::vector<FileEntry>& files, std::vector<DiffLine>& lines) {
    PatchState state{std::nullopt, files, lines};
    // A failure part-way keeps what was gathered.
    git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, collect_patch_line, &state);
}

// The lines added and removed in one file.
struct FileCounts {
    size_t insertions = 0;
    size_t deletions = 0;
};

// Counts decimal digits: 0 and 9 give 1, 10 gives 2, 999 gives 3.
size_t digits_of(size_t value) {
    size_t count = 1;
    for (size_t place = 10; value >= place; place *= 10) ++count;
    return count;
}

// Length of the leading directories that two paths share, up to and with
// their last common slash.
size_t common_dir_length(std::string_view one, std::string_view two) {
    // For "src/a/x.c" and "src/b/x.c" the result is 4 ("src/"); paths that share no leading
    // directory give 0.
    size_t dirsep = 0;
    for (size_t i = 0; i < one.size() && i < two.size(); ++i) {
        if (one[i] == '/' && two[i] == '/')
            dirsep = i + 1;
        else if (one[i] != two[i])
            break;
    }
    return dirsep;
}

// libgit2's full statistics text (git_diff_stats_to_buf with
// GIT_DIFF_STATS_FULL), rendered from counts taken from the patches made
// once for the patch text; every delta's binary flag and sizes are as its
// patch left them.
std::string stats_text(git_diff* diff, const std::vector<FileCounts>& counts, size_t width) {
    constexpr std::string_view SEPARATOR = " => ";
    constexpr size_t MIN_SCALE = 7;
    size_t max_name = 0, max_filestat = 0, renames = 0, insertions = 0, deletions = 0;
    std::vector<const git_diff_delta*> deltas(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff, i);
        deltas[i] = delta;
        const char* new_path = delta->new_file.path != nullptr ? delta->new_file.path : "";
        size_t name = std::strlen(new_path);
        // A rename's name width is the sum of both paths, so max_name covers the longest name in
        // any line.
        if (delta->old_file.path != nullptr && std::strcmp(delta->old_file.path, new_path) != 0) {
            name += std::strlen(delta->old_file.path);
            ++renames;
        }
        max_name = std::max(max_name, name);
        max_filestat = std::max(max_filestat, counts[i].insertions + counts[i].deletions);
        insertions += counts[i].insertions;
        deletions += counts[i].deletions;
    }
    // Digits are taken for one more than the largest count, so a largest count of 9 gets a
    // two-digit column.
    const size_t max_digits = digits_of(max_filestat + 1);
    // With width 80, max_name 20 and 2 digits, the bars get 80 - 27 = 53 columns, and never fewer
    // than 7.
    if (width > 0) {
        if (width > max_name + max_digits + 5) width -= max_name + max_digits + 5;
        if (width < MIN_SCALE) width = MIN_SCALE;
    }
    // If the largest count fits in the bar width, each change is drawn as one sign; this also sets
    // width to 0 whenever every count is 0, so the scaling below never divides by zero.
    if (width > max_filestat) width = 0;

    std::string out;
    char number[64];
    for (size_t i = 0; i < counts.size(); ++i) {
        const git_diff_delta* delta = deltas[i];
        const char* old_path = delta->old_file.path;
        const char* new_path = delta->new_file.path;
        size_t padding;
        if (old_path != nullptr && new_path != nullptr && std::strcmp(old_path, new_path) != 0) {
            const std::string_view old_view(old_path), new_view(new_path);
            padding = max_name - old_view.size() - new_view.size();
            const size_t common = common_dir_length(old_view, new_view);
            out += ' ';
            // A shared leading directory is written once, so "src/a/x.c" renamed to "src/b/x.c"
            // prints as "src/{a/x.c => b/x.c}".
            if (common > 0) {
                out.append(old_view.substr(0, common));
                out += '{';
                out.append(old_view.substr(common));
                out.append(SEPARATOR);
                out.append(new_view.substr(common));
                out += '}';
            } else {
                out.append(old_view);
                out.append(SEPARATOR);
                out.append(new_view);
            }
        } else {
            const std::string_view path(new_path != nullptr ? new_path : (old_path != nullptr ? old_path : ""));
            out += ' ';
            out.append(path);
            padding = max_name - path.size();
            // When any rename is listed, plain names get four more columns of padding to cover the
            // " => " that rename lines carry.
            if (renames > 0) padding += SEPARATOR.size();
        }
        out.append(padding, ' ');
        out += " | ";
        const FileCounts& file = counts[i];
        // Binary deltas show old and new sizes instead of counts; the flag and the sizes are
        // whatever patch generation left on the delta.
        if ((delta->flags & GIT_DIFF_FLAG_BINARY) != 0) {
            std::snprintf(number, sizeof number, "Bin %" PRId64 " -> %" PRId64 " bytes",
                          static_cast<int64_t>(delta->old_file.size), static_cast<int64_t>(delta->new_file.size));
            out += number;
        } else {
            const size_t total = file.insertions + file.deletions;
            std::snprintf(number, sizeof number, "%*zu", static_cast<int>(max_digits), total);
            out += number;
            if (total > 0) {
                out += ' ';
                if (width == 0) {
                    out.append(file.insertions, '+');
                    out.append(file.deletions, '-');
                } else {
                    // Bars are scaled with rounding: a total of 30, width 53 and a largest count
                    // of 100 give (1590 + 50) / 100 = 16 signs, split by the insertions' share,
                    // and each side then shows at least one sign.
                    const size_t full = (total * width + max_filestat / 2) / max_filestat;
                    const size_t plus = full * file.insertions / total;
                    const size_t minus = full - plus;
                    out.append(std::max<size_t>(plus, 1), '+');
                    out.append(std::max<size_t>(minus, 1), '-');
                }
            }
        }
        out += '\n';
    }
    const size_t files = counts.size();
    std::snprintf(number, sizeof number, " %zu file%s changed", files, files != 1 ? "s" : "");
    out += number;
    // Insertions are named when there are any or when there are no deletions, and deletions
    // likewise, so a diff with no changed lines reports both as 0.
    if (insertions > 0 || deletions == 0) {
        std::snprintf(number, sizeof number, ", %zu insertion%s(+)", insertions, insertions != 1 ? "s" : "");
        out += number;
    }
    if (deletions > 0 || insertions == 0) {
        std::snprintf(number, sizeof number, ", %zu deletion%s(-)", deletions, deletions != 1 ? "s" : "");
        out += number;
    }
    out += '\n';
    return out;
}

void append_stats_text(std::string_view text, std::vector<DiffLine>& lines) {
    if (is_valid_utf8(text))
        for_each_line(text, [&](std::string_view l) { lines.push_back(new_diff_line(l, DiffLineKind::stat)); });
    lines.push_back(new_diff_line("", DiffLineKind::context));
}

// The statistics block and the patch from one generation of each file's
// patch: libgit2's statistics and its printing each make every patch anew.
// False, with nothing appended, when a file's patch cannot be made; the two
// passes then show what they can.
bool append_stats_and_patch(git_diff* diff, std::vector<FileEntry>& files, std::vector<DiffLine>& lines) {
    const size_t count = git_diff_num_deltas(diff);
    // Files and deltas are paired by index, so a list that does not match the diff gives up before
    // anything is changed.
    if (count != files.size()) return false;
    std::vector<FileCounts> counts(count);
    // Files whose patch is never entered keep 0 as their first line.
    constexpr uint64_t NOT_ENTERED = UINT64_MAX;
    for (FileEntry& file : files) file.first_line = NOT_ENTERED;
    std::vector<DiffLine> patch_lines;
    PatchState state{std::nullopt, files, patch_lines};
    for (size_t i = 0; i < count; ++i) {
        git_patch* raw = nullptr;
        // A patch that cannot be made, counted or printed abandons this pass; patch_lines and
        // counts are local, so `lines` is untouched, but files' first lines may already be
        // overwritten.
        if (git_patch_from_diff(&raw, diff, i) < 0 || raw == nullptr) return false;
        PatchPtr patch(raw);
        if (git_patch_line_stats(nullptr, &counts[i].insertions, &counts[i].deletions, patch.get()) < 0 ||
            git_patch_print(patch.get(), collect_patch_line, &state) < 0)
            return false;
    }
    append_stats_text(stats_text(diff, counts, STATS_WIDTH), lines);
    // The files' first lines were counted within the patch alone.
    const size_t offset = lines.size();
    for (FileEntry& file : files) file.first_line = file.first_line == NOT_ENTERED ? 0 : file.first_line + offset;
    lines.insert(lines.end(), std::make_move_iterator(patch_lines.begin()), std::make_move_iterator(patch_lines.end()));
    return true;
}

// Statistics block and patch, as they are shown.
void append_stats_and_patch_or_passes(git_diff* diff, std::vector<FileEntry>& files, std::vector<DiffLine>& lines) {
    // The copy restores the first lines that a failed single pass may already have overwritten.
    const std::vector<FileEntry> before = files;
    if (append_stats_and_patch(diff, files, lines)) return;
    files = before;
    append_stats(diff, lines);
    append_patch(diff, files, lines);
}

// A missing author gives just the label; the name and email go through utf8_lossy, whereas message
// and statistics text that is not valid UTF-8 is dropped whole.
std::string author_line(const git_signature* author) {
    std::string line = "Author: ";
    if (author != nullptr) {
        line += utf8_lossy(author->name != nullptr ? author->name : "");
        line += " <";
        line += utf8_lossy(author->email != nullptr ? author->email : "");
        line += ">";
    }
    return line;
}

DiffView commit_view(git_repository* repo, const git_oid& id, const DiffSettings& settings,
                     int64_t big_file_threshold) {
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &id) < 0) return {};
    CommitPtr commit(raw_commit);

    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit.get()) < 0) return {};
    TreePtr new_tree(raw_tree);

    TreePtr old_tree;
    git_commit* raw_parent = nullptr;
    // For a root commit, or a parent whose tree cannot be read, old_tree stays null and libgit2
    // diffs against an empty tree, so every file shows as added.
    if (git_commit_parent(&raw_parent, commit.get(), 0) >= 0)
        old_tree = parent_tree(CommitPtr(raw_parent));

    const git_diff_options opts = make_options(settings, big_file_threshold);
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_tree(&raw_diff, repo, old_tree.get(), new_tree.get(), &opts) < 0)
        return {};
    DiffPtr diff(raw_diff);

    DiffView view;
    view.files = file_list(diff.get());

    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, git_commit_id(commit.get()));
    auto& lines = view.lines;
    lines.push_back(new_diff_line(std::string("commit ") + hex, DiffLineKind::commit_header));
    lines.push_back(new_diff_line(author_line(git_commit_author(commit.get())),
                                  DiffLineKind::commit_header));
    // The date line is left out when the time cannot be formatted.
    if (auto date = format_utc(git_commit_time(commit.get()), DATE_TIME_PATTERN))
        lines.push_back(new_diff_line("Date:   " + *date, DiffLineKind::commit_header));
    lines.push_back(new_diff_line("", DiffLineKind::context));

    const char* message = git_commit_message(commit.get());
    const std::string_view text = message != nullptr ? message : "";
    // Message lines are indented by four spaces, and a message that is not valid UTF-8 shows no
    // lines at all.
    if (is_valid_utf8(text))
        for_each_line(text, [&](std::string_view l) {
            std::string indented = "    ";
            indented.append(l);
            lines.push_back(new_diff_line(indented, DiffLineKind::commit_header));
        });
    lines.push_back(new_diff_line("", DiffLineKind::context));

    append_stats_and_patch_or_passes(diff.get(), view.files, lines);
    return view;
}

DiffView working_tree_view(git_repository* repo, const DiffSettings& settings,
                           int64_t big_file_threshold) {
    // An index that is a FIFO would hold libgit2 for ever: unreadable.
    if (!index_safe_to_read(repo)) return {};
    const git_diff_options opts = make_options(settings, big_file_threshold);
    git_diff* raw_diff = nullptr;
    if (git_diff_index_to_workdir(&raw_diff, repo, nullptr, &opts) < 0) return {};
    DiffPtr diff(raw_diff);
    return build_diff_view(diff.get(), WORKING_TREE_TITLE);
}

DiffView index_view(git_repository* repo, const DiffSettings& settings, int64_t big_file_threshold) {
    if (!index_safe_to_read(repo)) return {};
    TreePtr old_tree;
    git_reference* raw_head = nullptr;
    // When HEAD cannot be read or peeled to a commit, the index is compared with an empty tree, so
    // every staged file shows as added.
    if (head_safe_to_read(repo) && git_repository_head(&raw_head, repo) >= 0) {
        ReferencePtr head(raw_head);
        git_object* peeled = nullptr;
        if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) >= 0) {
            // The reference is released once it is peeled, since only the commit is needed after
            // this point.
            head.reset();
            CommitPtr commit(reinterpret_cast<git_commit*>(peeled));
            git_tree* raw_tree = nullptr;
            if (git_commit_tree(&raw_tree, commit.get()) >= 0) old_tree.reset(raw_tree);
        }
    }

    const git_diff_options opts = make_options(settings, big_file_threshold);
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_index(&raw_diff, repo, old_tree.get(), nullptr, &opts) < 0) return {};
    DiffPtr diff(raw_diff);
    return build_diff_view(diff.get(), INDEX_TITLE);
}

}  // namespace

DiffLine new_diff_line(std::string_view text, DiffLineKind kind) {
    return DiffLine{std::string(text), kind};
}

// Takes ownership of the parent and frees it on return; a null parent, or a tree that cannot be
// read, gives null.
TreePtr parent_tree(CommitPtr parent) {
    if (!parent) return nullptr;
    git_tree* raw = nullptr;
    if (git_commit_tree(&raw, parent.get()) < 0) return nullptr;
    return TreePtr(raw);
}

DiffView build_diff_view(git_diff* diff, std::string_view title) {
    DiffView view;
    view.files = file_list(diff);
    view.lines.push_back(new_diff_line(title, DiffLineKind::commit_header));
    view.lines.push_back(new_diff_line("", DiffLineKind::context));
    append_stats_and_patch_or_passes(diff, view.files, view.lines);
    return view;
}

// Always uses libgit2's statistics and then its printing, each of which generates every patch
// again.
DiffView build_diff_view_in_two_passes(git_diff* diff, std::string_view title) {
    DiffView view;
    view.files = file_list(diff);
    view.lines.push_back(new_diff_line(title, DiffLineKind::commit_header));
    view.lines.push_back(new_diff_line("", DiffLineKind::context));
    append_stats(diff, view.lines);
    append_patch(diff, view.files, view.lines);
    return view;
}

DiffView load_diff(git_repository* repo, const git_oid& id, const DiffSettings& settings) {
    return load_diff(repo, id, settings, BIG_FILE_THRESHOLD);
}

DiffView load_diff(git_repository* repo, const git_oid& id, const DiffSettings& settings,
                   int64_t big_file_threshold) {
    // A null repository gives an empty view, and the two reserved ids are checked before any
    // lookup, so they never reach git_commit_lookup.
    if (repo == nullptr) return {};
    if (oid_equal(id, WORKING_TREE_ID)) return working_tree_view(repo, settings, big_file_threshold);
    if (oid_equal(id, INDEX_ID)) return index_view(repo, settings, big_file_threshold);
    return commit_view(repo, id, settings, big_file_threshold);
}

}  // namespace lorvex
