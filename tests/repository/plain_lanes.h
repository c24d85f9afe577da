#pragma once

// The lane list of the plain layout algorithm, one optional slot per lane,
// which the tests lay out rows with to check the compact layout against.

#include <cstdint>
#include <optional>
#include <vector>

#include "repository/types.h"

namespace lorvex::test {

// A lane running down to the commit it waits for.
struct Lane {
    git_oid waiting_for{};
    uint64_t color = 0;
};

// Lane slots by lane number; an empty slot is free.
using LaneList = std::vector<std::optional<Lane>>;

// Numbers of the occupied slots waiting for `id`, ascending.
inline std::vector<uint64_t> find_waiting_lanes(const LaneList& lanes, const git_oid& id) {
    std::vector<uint64_t> found;
    for (uint64_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i] && oid_equal(lanes[i]->waiting_for, id)) found.push_back(i);
    }
    return found;
}

}  // namespace lorvex::test
