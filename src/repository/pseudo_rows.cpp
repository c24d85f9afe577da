#include "repository/pseudo_rows.h"

#include "base/clock.h"
#include "repository/git_handle.h"
#include "repository/reference_list.h"
#include "repository/repository_cache.h"

namespace lorvex {

namespace {

// Whether the index differs from the tree of HEAD's commit; none when that
// cannot be worked out (which counts as no staged changes).
std::optional<bool> staged_state(git_repository* repo, const git_oid& head) {
    if (!index_safe_to_read(repo)) return std::nullopt;
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &head) < 0) return std::nullopt;
    CommitPtr commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit.get()) < 0) return std::nullopt;
    TreePtr tree(raw_tree);
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_index(&raw_diff, repo, tree.get(), nullptr, nullptr) < 0) return std::nullopt;
    DiffPtr diff(raw_diff);
    return git_diff_num_deltas(diff.get()) > 0;
}

// The tree-to-index diff depends only on HEAD's tree and the index (and
// the configuration): it is computed again only when the index file or the
// configuration may have changed since.
bool staged_changes(git_repository* repo, const git_oid& head, RepositoryMemo& memo) {
    const int64_t now = wall_clock_ns();
    const FileStamp index = file_stamp(memo.git_dir + "/index");
    const FileStamp config = file_stamp(memo.common_dir + "/config");
    if (memo.staged && oid_equal(memo.staged->head, head) && memo.staged->index == index &&
        memo.staged->config == config)
        return memo.staged->staged;
    const std::optional<bool> staged = staged_state(repo, head);
    memo.staged.reset();
    // A failure is not remembered: the next call tries again.
    if (staged && stamp_settled(index, now) && stamp_settled(config, now))
        memo.staged = RepositoryMemo::Staged{head, index, config, *staged};
    return staged.value_or(false);
}

CommitRow pseudo_row(const git_oid& id, const char* summary, RefLabel label, const std::optional<git_oid>& parent) {
    CommitRow row;
    row.summary = summary;
    if (parent) row.parents.push_back(*parent);
    row.labels.push_back(std::move(label));
    row.time = now_unix_seconds();
    row.id = id;
    return row;
}

}  // namespace

bool is_pseudo_id(const git_oid& id) { return oid_equal(id, WORKING_TREE_ID) || oid_equal(id, INDEX_ID); }

size_t leading_pseudo_rows(const std::vector<CommitRow>& rows) {
    size_t count = 0;
    while (count < rows.size() && is_pseudo_id(rows[count].id)) ++count;
    return count;
}

bool same_pseudo_row(const CommitRow& a, const CommitRow& b) {
    return oid_equal(a.id, b.id) && a.summary == b.summary && a.author == b.author && a.labels == b.labels &&
           same_ids(a.parents, b.parents);
}

// Stat-ing every tracked file is the costly part on large working trees.
std::optional<size_t> unstaged_changes(git_repository* repo) {
    if (!index_safe_to_read(repo)) return std::nullopt;
    git_diff* raw = nullptr;
    if (git_diff_index_to_workdir(&raw, repo, nullptr, nullptr) < 0) return std::nullopt;
    DiffPtr diff(raw);
    return git_diff_num_deltas(diff.get());
}

std::optional<std::optional<size_t>> unstaged_changes_apart(const std::string& git_dir,
                                                            const std::string& workdir) {
    if (!repository_files_safe(git_dir)) return std::nullopt;
    std::unique_lock<std::mutex> hold;
    RepositoryPtr own = open_repository_apart(workdir, hold);
    if (!own) return std::nullopt;
    const char* own_git_dir = git_repository_path(own.get());
    const char* own_workdir = git_repository_workdir(own.get());
    if (own_git_dir == nullptr || own_workdir == nullptr || git_dir != own_git_dir || workdir != own_workdir)
        return std::nullopt;
    return unstaged_changes(own.get());
}

std::vector<CommitRow> pseudo_rows(git_repository* repo, const std::optional<git_oid>& head,
                                   const std::optional<size_t>& unstaged, RepositoryMemo* memo) {
    std::vector<CommitRow> rows;
    bool staged = false;
    if (unstaged && head)
        staged = memo != nullptr ? staged_changes(repo, *head, *memo) : staged_state(repo, *head).value_or(false);
    // The working tree's row sits on the index's when both show.
    if (unstaged && *unstaged > 0)
        rows.push_back(pseudo_row(WORKING_TREE_ID, "Uncommitted changes", RefLabel{"working tree", RefKind::head},
                                  staged ? std::optional<git_oid>(INDEX_ID) : head));
    if (staged) rows.push_back(pseudo_row(INDEX_ID, "Staged changes", RefLabel{"index", RefKind::tag}, head));
    return rows;
}

}  // namespace lorvex
