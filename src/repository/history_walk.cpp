#include "repository/history_walk.h"

#include "repository/git_handle.h"
#include "repository/object_guard.h"
#include "repository/readable_history.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace lorvex {

namespace {

// libgit2 may fail the same step again on every call (a walk whose history
// cannot be read): after this many errors in a row the walk counts as ended
// instead of spinning forever.
constexpr int MAX_WALK_ERRORS_IN_A_ROW = 64;

// Runs the walk to its end. `clean` tells whether no step failed.
std::vector<git_oid> run_walk(git_revwalk* walk, bool& clean) {
    std::vector<git_oid> order;
    clean = true;
    int errors_in_a_row = 0;
    for (;;) {
        git_oid id;
        int rc = git_revwalk_next(&id, walk);
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            clean = false;
            if (++errors_in_a_row >= MAX_WALK_ERRORS_IN_A_ROW) break;
            continue;
        }
        errors_in_a_row = 0;
        order.push_back(id);
    }
    return order;
}

// Whether `id` seeds a walk (it peels to a readable commit). Successes are
// remembered while no object can have gone; failures are tried again.
bool seed_accepted(git_repository* repo, RepositoryMemo& memo, RevwalkPtr& scratch, const git_oid& id) {
    if (memo.seeds.count(id) != 0) return true;
    if (!scratch) {
        git_revwalk* raw = nullptr;
        if (git_revwalk_new(&raw, repo) < 0) return false;
        scratch.reset(raw);
    }
    if (git_revwalk_push(scratch.get(), &id) < 0) return false;
    memo.seeds.insert(id);
    return true;
}

// A handle of the same repository of our own for reading the whole
// history: the objects it caches on the way (up to libgit2's cache limit,
// hundreds of megabytes on a long history) go with it when the read ends,
// instead of staying with the caller's handle. The caller's own handle
// serves when another cannot be opened.
struct WalkRepository {
    explicit WalkRepository(git_repository* caller) : repo(caller) {
        const char* path = git_repository_path(caller);
        git_repository* raw = nullptr;
        if (path != nullptr && repository_files_safe(path) && git_repository_open(&raw, path) >= 0) {
            own.reset(raw);
            // Its loose objects too are read only through the guard.
            if (install_object_guard(raw)) repo = raw;
            keep_index_from_blocking(raw);
        }
    }
    RepositoryPtr own;
    git_repository* repo;
};

// libgit2's topological walk from the seeds that `key` accepted. `clean`
// tells whether it read the whole history without a failed step; `key` is
// corrected when a seed no longer pushes.
std::vector<git_oid> topological_walk(git_repository* caller, WalkKey& key, bool& clean) {
    clean = false;
    WalkRepository walk_repo(caller);
    git_repository* repo = walk_repo.repo;
    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, repo) < 0) return {};
    RevwalkPtr walk(raw_walk);
    key.sorted = git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME) >= 0;
    if (key.head && git_revwalk_push(walk.get(), &*key.head) < 0) key.head.reset();
    std::vector<git_oid> pushed;
    pushed.reserve(key.branch_pushes.size());
    for (const git_oid& target : key.branch_pushes) {
        if (git_revwalk_push(walk.get(), &target) >= 0) pushed.push_back(target);
    }
    key.branch_pushes = std::move(pushed);
    return run_walk(walk.get(), clean);
}

// Whether libgit2 may take commits' times and parents from a commit-graph
// file instead of the commits themselves (anything at its path counts).
bool has_commit_graph(const RepositoryMemo& memo) {
    const std::string path = memo.common_dir + "/objects/info/commit-graph";
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The walk worked out from the commits the memo has read, reading only the
// new ones. Not with shallow or grafts files, which libgit2 applies to
// parents while it reads, nor beside a commit-graph file, which it reads
// in place of the commits.
std::optional<std::vector<git_oid>> graph_walk(git_repository* repo, RepositoryMemo& memo, const WalkKey& key) {
    constexpr const char* NO_HISTORY_FILES = "-|-|-|-|";
    if (!key.sorted || key.history_files != NO_HISTORY_FILES || has_commit_graph(memo)) return std::nullopt;
    WalkRepository walk_repo(repo);
    git_odb* raw_odb = nullptr;
    if (git_repository_odb(&raw_odb, walk_repo.repo) < 0) return std::nullopt;
    std::optional<std::vector<git_oid>> order = memo.graph.walk(raw_odb, key.seeds());
    git_odb_free(raw_odb);
    return order;
}

}  // namespace

std::vector<git_oid> fresh_walk(git_repository* repo, const RefsRead& refs, bool& clean) {
    clean = false;
    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, repo) < 0) return {};
    RevwalkPtr walk(raw_walk);
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    // Each seed pushed as libgit2 resolves it; one it refuses is left out.
    visit_walk_seeds(refs, [&](const git_oid& id, bool) { git_revwalk_push(walk.get(), &id); });
    return run_walk(walk.get(), clean);
}

WalkKey key_for(git_repository* repo, RepositoryMemo& memo, const RefsRead& refs,
                const std::string& history_files) {
    WalkKey key;
    key.git_dir = memo.git_dir;
    key.common_dir = memo.common_dir;
    key.sorted = true;
    key.history_files = history_files;
    RevwalkPtr scratch;
    visit_walk_seeds(refs, [&](const git_oid& id, bool is_head) {
        if (!seed_accepted(repo, memo, scratch, id)) return;
        if (is_head) key.head = id;
        else key.branch_pushes.push_back(id);
    });
    return key;
}

// The freed pages of a long walk go back to the system instead of staying
// with the process. `read` is the number of commit objects the walk read: a
// walk worked out from commits read before frees little, and trimming would
// only make the next one fault its pages in again.
void return_freed_memory(size_t read) {
    constexpr size_t LONG_WALK = 20000;
    if (read >= LONG_WALK) malloc_trim(0);
}

std::vector<git_oid> walk_history(git_repository* repo, RepositoryMemo& memo, WalkKey& key, bool& clean) {
    const size_t reads_before = memo.graph.reads();
    if (std::optional<std::vector<git_oid>> graphed = graph_walk(repo, memo, key)) {
        // What the read freed is not trimmed here: on a long history giving
        // it back to the system costs a quarter of the first load, and the
        // process reuses it for its rows and diffs.
        clean = true;
        return std::move(*graphed);
    }
    ++memo.libgit2_walks;
    std::vector<git_oid> order = topological_walk(repo, key, clean);
    // Where libgit2's walk failed (a damaged commit on the way), a reading
    // that goes around the damage takes its place; with `clean` false its
    // result is shown but never remembered.
    if (!clean) order = walk_readable_history(repo);
    return_freed_memory(std::max(order.size(), memo.graph.reads() - reads_before));
    return order;
}

}  // namespace lorvex
