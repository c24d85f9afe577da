#pragma once

// Reading the references for the commit list: each one's label (its badge
// in a row), HEAD's commit and the branch tips that seed the walk, all from
// one pass over the references. A re-read reads only the loose reference
// files that changed, where the last full read proved where they stand.

#include "repository/types.h"

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lorvex {

struct RepositoryMemo;

using LabelMap = std::unordered_map<git_oid, std::vector<RefLabel>, OidHash, OidEqual>;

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

// The walk's seeds, in the order they are pushed: HEAD, then every branch
// in the order the branch iteration gives them. `visit(id, is_head)`.
template <class Visit>
void visit_walk_seeds(const RefsRead& refs, Visit&& visit) {
    if (refs.head) visit(*refs.head, true);
    for (const git_oid& target : refs.branch_targets) visit(target, false);
}

// HEAD's commit id; none when HEAD is unborn, missing or cannot be read
// (`failed`, when given, is set for the last).
std::optional<git_oid> read_head_id(git_repository* repo, bool* failed = nullptr);

// Every readable reference with its label, HEAD's id and the walk's seeds.
// `failed` tells whether some step failed (the read is then not to be kept).
RefsRead read_refs(git_repository* repo, bool& failed);

// Stamps every reference file of the memo's repository; true when provably
// none changed. `changed` receives the paths that may have.
bool check_refs(RepositoryMemo& memo, std::vector<std::string>& changed);

// The references as they stand, read again only where their files changed
// (as check_refs found them), and kept in the memo.
const RefsRead& current_refs(git_repository* repo, RepositoryMemo& memo, bool unchanged,
                             const std::vector<std::string>& changed);

}  // namespace lorvex
