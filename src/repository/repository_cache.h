#pragma once

// Remembers what reading a repository's history found, so that a later call
// skips re-reading what cannot have changed. Results never differ from a
// fresh read: everything kept is tied to a cheap check of the files it was
// read from (the reference files, the object directories with their
// alternates, the shallow and grafts files), and nothing that failed is
// remembered as failed.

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
#include "repository/types.h"

namespace lorvex {

using LabelMap = std::unordered_map<git_oid, std::vector<RefLabel>, OidHash, OidEqual>;
using OidSet = std::unordered_set<git_oid, OidHash, OidEqual>;

struct WalkKey {
    std::string git_dir;
    std::string common_dir;
    bool sorted = false;                 // the sort mode was accepted
    std::optional<git_oid> head;         // HEAD's target, when pushing it succeeded
    std::vector<git_oid> branch_pushes;  // accepted branch targets, in push order
    std::string history_files;           // shallow and grafts files as they stand

    bool operator==(const WalkKey& other) const;
};

// One reference as the iteration yielded it.
struct RefEntry {
    std::string name;
    std::optional<git_oid> target;  // none for a symbolic reference
    std::optional<RefLabel> label;  // its badge, when it gets one
    bool branch = false;            // a local or remote-tracking branch: it seeds the walk
    bool loose = false;             // read from its own file, not from packed-refs
};

// What one reading of the references gave.
struct RefsRead {
    std::optional<git_oid> head;          // HEAD's commit id, when it resolves
    std::vector<git_oid> branch_targets;  // local and remote-tracking, in iteration order
    LabelMap labels;                      // the "HEAD" label included
    std::vector<RefEntry> entries;        // in iteration order
    // The iteration yielded the loose references first, in byte order of
    // their names, then the packed ones: a changed loose file can then be
    // read alone and put in its place.
    bool loose_first_in_order = false;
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

// The calling thread's memo of the repository, made empty when new. Null
// while the memo is bypassed.
RepositoryMemo* repository_memo(const std::string& git_dir, const std::string& common_dir);

// Checks the object directories and drops what a change could have made
// wrong; returns how they changed.
ObjectsChange check_objects(RepositoryMemo& memo);

// Reads the files besides the refs that change which parents a commit has.
std::string read_history_files(git_repository* repo);

// For tests and benchmarks: drop everything remembered, or bypass the memo
// (on by default) without dropping it. Both act on the calling thread's memo.
void clear_repository_cache();
void set_repository_cache_enabled(bool enabled);
bool repository_cache_enabled();

}  // namespace lorvex
