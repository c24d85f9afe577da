#include "repository/diff.h"

#include <string>
#include <vector>

#include "platform/date_format.h"
#include "platform/utf8.h"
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
    if (auto date = format_utc(git_commit_time(commit.get()), DATE_TIME_PATTERN))
        lines.push_back(new_diff_line("Date:   " + *date, DiffLineKind::commit_header));
    lines.push_back(new_diff_line("", DiffLineKind::context));

    const char* message = git_commit_message(commit.get());
    const std::string_view text = message != nullptr ? message : "";
    if (is_valid_utf8(text))
        for_each_line(text, [&](std::string_view l) {
            std::string indented = "    ";
            indented.append(l);
            lines.push_back(new_diff_line(indented, DiffLineKind::commit_header));
        });
    lines.push_back(new_diff_line("", DiffLineKind::context));

    append_stats(diff.get(), lines);
    append_patch(diff.get(), view.files, lines);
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
    if (head_safe_to_read(repo) && git_repository_head(&raw_head, repo) >= 0) {
        ReferencePtr head(raw_head);
        git_object* peeled = nullptr;
        if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) >= 0) {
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
    append_stats(diff, view.lines);
    append_patch(diff, view.files, view.lines);
    return view;
}

DiffView load_diff(git_repository* repo, const git_oid& id, const DiffSettings& settings) {
    return load_diff(repo, id, settings, BIG_FILE_THRESHOLD);
}

DiffView load_diff(git_repository* repo, const git_oid& id, const DiffSettings& settings,
                   int64_t big_file_threshold) {
    if (repo == nullptr) return {};
    if (oid_equal(id, WORKING_TREE_ID)) return working_tree_view(repo, settings, big_file_threshold);
    if (oid_equal(id, INDEX_ID)) return index_view(repo, settings, big_file_threshold);
    return commit_view(repo, id, settings, big_file_threshold);
}

}  // namespace lorvex
