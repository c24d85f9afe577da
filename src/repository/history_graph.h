#pragma once

// The commits of a history as far as they were read (id, committer time,
// parents), kept so that a later walk reads only the commits it has not
// seen, and the walk's order worked out from them.
//
// The order is libgit2's topological order by time: no commit before all of
// its children, and among the commits whose children are all out, the newest
// first. Commits of the same time come out as libgit2's queue leaves them,
// which is worked out by keeping the same queue. Anything this reader does
// not parse with certainty is left to libgit2's own walk.

#include <git2.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace lorvex {

class HistoryGraph {
public:
    // Reads every commit reachable from `seeds` (commit ids, in the order
    // they are pushed) that is not yet known, then returns the walk's order.
    // None when a commit cannot be read or parsed plainly.
    std::optional<std::vector<git_oid>> walk(git_odb* odb, const std::vector<git_oid>& seeds);

    size_t size() const { return ids_.size(); }
    // How many commit objects were read since the graph was made or cleared.
    size_t reads() const { return reads_; }
    void clear();

private:
    uint32_t find_or_add(const git_oid& id);
    bool read_commit(git_odb* odb, uint32_t node);
    void grow_table();

    static constexpr uint32_t NONE = 0xFFFFFFFFu;
    std::vector<git_oid> ids_;
    std::vector<int64_t> times_;
    std::vector<uint32_t> parent_start_;  // into parents_, per node
    std::vector<uint8_t> parent_count_;   // NONE-like 255: not yet read
    std::vector<uint32_t> parents_;
    std::vector<uint32_t> table_;  // open addressing: node index or NONE
    size_t reads_ = 0;
};

}  // namespace lorvex
