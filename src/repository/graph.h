#pragma once

// Lane layout of the commit list: which column each row's dot sits in, its
// colour, and the segments drawn in its band down to its parents.

#include "repository/types.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lorvex {

// A lane running down to the commit it waits for.
struct Lane {
    git_oid waiting_for{};
    uint64_t color = 0;
};

// Lane slots by lane number; an empty slot is free.
using LaneList = std::vector<std::optional<Lane>>;

// Numbers of the occupied slots waiting for `id`, ascending.
std::vector<uint64_t> find_waiting_lanes(const LaneList& lanes, const git_oid& id);

// One GraphRow per row, in the same order. Reads only `id` and `parents`.
std::vector<GraphRow> layout_graph(const std::vector<CommitRow>& rows);

}  // namespace lorvex
