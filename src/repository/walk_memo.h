#pragma once

// Remembers the order of completed revision walks so that a later call with
// the same seeds skips re-reading the whole history. Results never differ
// from a fresh walk: the key holds everything that decides the order.

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "repository/types.h"

namespace lorvex {

struct WalkKey {
    std::string git_dir;
    std::string common_dir;
    bool sorted = false;                 // the sort mode was accepted
    std::optional<git_oid> head;         // HEAD's target, when pushing it succeeded
    std::vector<git_oid> branch_pushes;  // accepted branch targets, in push order
    std::string history_files;           // shallow and grafts files as they stand

    bool operator==(const WalkKey& other) const;
};

// The whole walk for `key`, or null when none is remembered.
const std::vector<git_oid>* find_walk(const WalkKey& key);
// Remembers a walk that ran to its end without an error step, and returns
// the remembered order (valid until the memo is next changed).
const std::vector<git_oid>& remember_walk(WalkKey key, std::vector<git_oid> order);

// What a commit row takes from a commit object. Objects never change under
// their id, so these are kept per repository and read only once.
struct CommitCore {
    std::string summary;
    std::string author;
    int64_t time = 0;
    std::vector<git_oid> parents;
};

// The commits read so far in the repository whose common directory is
// `common_dir`, while its shallow and grafts files stay as `history_files`
// (they change a commit's parents); empty after either changed.
std::unordered_map<git_oid, CommitCore, OidHash, OidEqual>& commit_cache(
    const std::string& common_dir, const std::string& history_files);

// Whether an id can seed a walk (it peels to a commit), per repository;
// none when not yet known.
std::optional<bool> cached_seed(const std::string& common_dir, const git_oid& id);
void remember_seed(const std::string& common_dir, const git_oid& id, bool accepted);

// Reads the files besides the refs that change which parents a commit has.
std::string read_history_files(git_repository* repo);

// For tests and benchmarks: drop every remembered walk, or bypass the memo
// (on by default) without dropping it. Both act on the calling thread's memo.
void clear_walk_memo();  // also drops the remembered commits and seeds
void set_walk_memo_enabled(bool enabled);
bool walk_memo_enabled();

}  // namespace lorvex
