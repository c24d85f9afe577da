/*
 * Assigns each commit row a lane and colour in one pass, keeping slots that each wait for the
 * commit their lane leads to. A row takes the lowest lane waiting for its id and merges any other
 * waiting lanes into it; when none waits, it takes a new colour in the lowest free slot. Its first
 * parent carries that lane on. Each further parent in the list joins a lane already waiting for it
 * or opens one, and every other open lane passes straight through.
 */
#include "repository/graph.h"

#include <algorithm>
#include <unordered_set>

namespace lorvex {

namespace {

// Grows the list only when every slot is taken, so lanes stay packed to the left.
uint64_t lowest_free_slot(LaneList& lanes) {
    for (uint64_t i = 0; i < lanes.size(); ++i) {
        if (!lanes[i]) return i;
    }
    lanes.emplace_back();
    return lanes.size() - 1;
}

std::optional<uint64_t> first_waiting_lane(const LaneList& lanes, const git_oid& id) {
    for (uint64_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i] && oid_equal(lanes[i]->waiting_for, id)) return i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<uint64_t> find_waiting_lanes(const LaneList& lanes, const git_oid& id) {
    std::vector<uint64_t> found;
    for (uint64_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i] && oid_equal(lanes[i]->waiting_for, id)) found.push_back(i);
    }
    return found;
}

std::vector<GraphRow> layout_graph(const std::vector<CommitRow>& rows) {
    std::vector<GraphRow> result;
    if (rows.empty()) return result;
    result.reserve(rows.size());

    // A further parent outside this set gets no lane, since no row would ever close it.
    std::unordered_set<git_oid, OidHash, OidEqual> loaded;
    loaded.reserve(rows.size());
    for (const CommitRow& row : rows) loaded.insert(row.id);

    LaneList lanes;
    uint64_t next_color = 0;
    std::vector<GraphEdge> merge_ins;
    std::vector<uint64_t> opened;

    for (const CommitRow& row : rows) {
        GraphRow out;
        merge_ins.clear();
        opened.clear();

        std::vector<uint64_t> waiting = find_waiting_lanes(lanes, row.id);
        uint64_t lane;
        uint64_t color;
        if (waiting.empty()) {
            color = next_color++;
            lane = lowest_free_slot(lanes);
        } else {
            lane = waiting.front();
            color = lanes[lane]->color;
            for (size_t k = 1; k < waiting.size(); ++k) {
                uint64_t w = waiting[k];
                merge_ins.push_back(GraphEdge{w, lane, lanes[w]->color});
                lanes[w].reset();
            }
        }
        // With no parents the lane stays free here.
        lanes[lane].reset();

        for (size_t p = 0; p < row.parents.size(); ++p) {
            const git_oid& parent = row.parents[p];
            if (p == 0) {
                // The first parent always carries the row's lane on, loaded or not.
                lanes[lane] = Lane{parent, color};
                out.edges.push_back(GraphEdge{lane, lane, color});
                continue;
            }
            if (loaded.count(parent) == 0) continue;
            if (std::optional<uint64_t> joined = first_waiting_lane(lanes, parent)) {
                out.edges.push_back(GraphEdge{lane, *joined, color});
                continue;
            }
            // Example: a row with parents [B, C], both listed, and no lanes open takes lane 0 with
            // colour 0; B keeps lane 0, and C opens lane 1 with colour 1, drawn as edge 0 to 1.
            uint64_t new_color = next_color++;
            uint64_t slot = lowest_free_slot(lanes);
            lanes[slot] = Lane{parent, new_color};
            out.edges.push_back(GraphEdge{lane, slot, new_color});
            opened.push_back(slot);
        }

        // Opened lanes start in this row, so, like the row's own lane, they do not pass through
        // it.
        for (uint64_t j = 0; j < lanes.size(); ++j) {
            if (!lanes[j] || j == lane) continue;
            if (std::find(opened.begin(), opened.end(), j) != opened.end()) continue;
            out.edges.push_back(GraphEdge{j, j, lanes[j]->color});
        }
        out.edges.insert(out.edges.end(), merge_ins.begin(), merge_ins.end());

        out.lane = lane;
        out.color = color;
        // Counted before trailing free slots are trimmed.
        out.lane_count = lanes.size();
        result.push_back(std::move(out));

        while (!lanes.empty() && !lanes.back()) lanes.pop_back();
    }
    return result;
}

}  // namespace lorvex
