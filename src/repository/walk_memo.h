#pragma once

// Remembers the order of completed revision walks so that a later call with
// the same seeds skips re-reading the whole history. Results never differ
// from a fresh walk: the key holds everything that decides the order.

#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

// Reads the files besides the refs that change which parents a commit has.
std::string read_history_files(git_repository* repo);

// For tests and benchmarks: drop every remembered walk, or bypass the memo
// (on by default) without dropping it. Both act on the calling thread's memo.
void clear_walk_memo();
void set_walk_memo_enabled(bool enabled);
bool walk_memo_enabled();

}  // namespace lorvex
