#pragma once

// The cache kept between reads of a repository: what reading its history
// found (references, labels, walk seeds, the walk's order, the commits read,
// the staged state), so that a later read skips what cannot have changed.
// Results never differ from a fresh read: everything kept is tied to a cheap
// check of the files it was read from, and nothing that failed is kept.
//
// When what is kept is dropped (forget() below decides for the memo):
// - objects: the object directories (with their alternates and commit-graph
//   files) may have lost or changed an object -> seeds, walk, commits read,
//   history graph and staged state go; the references stay.
// - history files: the shallow or grafts file changed -> the commits read
//   (their parents) go; the walk's key no longer matches.
// - references: a read of them in which a step failed is used once, and
//   their snapshot is dropped so that the next call reads them again.
// - the walk: one in which a step failed is shown but not kept; the order
//   is kept under its key (seeds accepted, sort, history files).
// - staged state: kept while HEAD and the stamps of the index and
//   configuration files stand, and only when those stamps are settled.
// - repositories: the four most recently read are kept per thread.
// The reader's other thread-local caches follow the same rules with keys
// of their own: the readable-history orders (readable_history.cpp: same
// seeds and history files, objects only added to, unreadable commits still
// unreadable) and the carried object database (git_handle.cpp: objects
// only added to).

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "repository/disk_state.h"
#include "repository/history_graph.h"
#include "repository/reference_labels.h"
#include "repository/types.h"

namespace lorvex {

using OidSet = std::unordered_set<git_oid, OidHash, OidEqual>;

struct WalkKey {
    std::string git_dir;
    std::string common_dir;
    bool sorted = false;                 // the sort mode was accepted
    std::optional<git_oid> head;         // HEAD's target, when pushing it succeeded
    std::vector<git_oid> branch_pushes;  // accepted branch targets, in push order
    std::string history_files;           // shallow and grafts files as they stand

    bool operator==(const WalkKey& other) const;
    // The accepted seeds in push order.
    std::vector<git_oid> seeds() const;
};

// What a commit row takes from a commit object. Objects never change under
// their id, so these are kept per repository while no object can have gone.
struct CommitCore {
    std::string summary;
    std::string author;
    int64_t time = 0;
    std::vector<git_oid> parents;
};

using CommitCache = std::unordered_map<git_oid, CommitCore, OidHash, OidEqual>;

// The remembered state of one repository (by git directory).
struct RepositoryMemo {
    std::string git_dir;
    std::string common_dir;

    ObjectsSnapshot objects;
    RefsSnapshot refs_snapshot;
    std::optional<RefsRead> refs;  // valid while refs_snapshot proves it

    // Ids known to seed a walk; only successes are kept.
    OidSet seeds;

    std::optional<WalkKey> walk_key;
    std::vector<git_oid> walk;  // the whole order of walk_key's walk
    // Beside `walk`: where each position's commit is kept in `commits`, once
    // looked up. Cleared whenever `walk` or `commits` lose what it points to.
    std::vector<const CommitCore*> walk_cores;
    HistoryGraph graph;         // the commits read so far, for later walks
    size_t libgit2_walks = 0;   // how often the order was left to libgit2

    std::string history_files;
    CommitCache commits;

    // Whether the index differs from HEAD's tree, for the index file and
    // configuration as they were stamped.
    struct Staged {
        git_oid head{};
        FileStamp index;
        FileStamp config;
        bool staged = false;
    };
    std::optional<Staged> staged;
};

// What happened that makes part of a memo wrong (see the opening comment).
enum class CacheChange {
    objects_unknown,    // an object may be gone or different
    history_files,      // the shallow or grafts files changed
    refs_read_failed,   // the references were read with a failed step
    walk_failed,        // the walk just made had a failed step
};

// Drops what `change` can have made wrong: the one place that decides.
void forget(RepositoryMemo& memo, CacheChange change);

// The calling thread's memo of the repository, made empty when new. Null
// while the memo is bypassed.
RepositoryMemo* repository_memo(const std::string& git_dir, const std::string& common_dir);

// Checks the object directories and drops what a change could have made
// wrong; returns how they changed.
ObjectsChange check_objects(RepositoryMemo& memo);

// Checks the shallow and grafts files (`history_files`, as read_history_files
// gives them) and drops what a change could have made wrong.
void check_history_files(RepositoryMemo& memo, const std::string& history_files);

// Reads the files besides the refs that change which parents a commit has.
std::string read_history_files(git_repository* repo);

// For tests and benchmarks: drop everything remembered, or bypass the cache
// (on by default) without dropping it. Both act on the calling thread's cache.
void clear_repository_cache();
void set_repository_cache_enabled(bool enabled);
bool repository_cache_enabled();

}  // namespace lorvex
