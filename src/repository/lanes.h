#pragma once

// Lane layout of the commit list: which column each row's dot sits in, its
// colour, and the segments drawn in its band down to its parents.

#include "repository/types.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lorvex {

// The lane layout of a row list, held compactly: a wide history runs hundreds
// of lanes past every row, so a row keeps only its parent and merge-in edges;
// its pass-through edges are recovered from the lanes open below it, which
// are kept as a snapshot every CHECKPOINT_ROWS rows plus each row's change.
// A new row list that only adds rows below an unchanged prefix costs only
// the rows that the addition can affect.
class GraphLayout {
public:
    static constexpr uint32_t CHECKPOINT_ROWS = 64;

    // Lays out `rows` (reading only `id` and `parents`), keeping the layout
    // of the leading rows that the change provably leaves as they were.
    void update(const std::vector<CommitRow>& rows);
    void clear() {
        const uint64_t next = generation_ + 1;
        *this = GraphLayout{};
        generation_ = next;
    }

    uint64_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // Row `row` (below size()) with all its edges, as layout_graph gives it.
    GraphRow operator[](uint64_t row) const;
    // Rows first to end - 1 (clamped to size()), materialised in one pass.
    std::vector<GraphRow> range(uint64_t first, uint64_t end) const;
    // The largest lane_count of all rows; 0 when there are none.
    uint64_t max_lane_count() const { return max_lane_count_; }
    // How many rows the last update took over from the layout before it.
    uint64_t kept_rows() const { return kept_rows_; }
    // Changes with every update, so that a caller can tell a new layout.
    uint64_t generation() const { return generation_; }

private:
    static constexpr uint32_t FREE = UINT32_MAX;
    // A lane slot: free, or waiting for parent `parent_index` of row `origin_row`.
    struct Slot {
        uint64_t color = 0;
        uint32_t origin_row = FREE;
        uint32_t parent_index = 0;
        bool free() const { return origin_row == FREE; }
    };
    struct RowInfo {
        uint64_t color = 0;
        uint32_t lane = 0;
        uint32_t lane_count = 0;
        uint32_t edge_begin = 0;    // parent edges, then merge-in edges
        uint32_t parent_edges = 0;
        bool tip = false;
    };
    struct Edge {
        uint32_t from = 0;
        uint32_t to = 0;
        uint64_t color = 0;
        uint32_t parent_index = 0;  // parent edges
        bool opened = false;        // a parent edge that opened lane `to`
    };
    // The lanes when row `index * CHECKPOINT_ROWS` begins.
    struct Checkpoint {
        uint64_t next_color = 0;
        std::vector<Slot> slots;
    };
    using OidSet = std::unordered_set<git_oid, OidHash, OidEqual>;

    const git_oid& parent_of(uint32_t row, uint32_t index) const { return parents_[parent_begin_[row] + index]; }
    uint32_t edge_end(uint64_t row) const;
    // The lanes when `row` begins (row <= size()), and the colour counter then.
    std::vector<Slot> slots_at(uint64_t row, uint64_t* next_color) const;
    // Turns the lanes when `row` begins into the lanes when the next row begins.
    void advance(std::vector<Slot>& slots, uint64_t row, uint64_t* next_color) const;
    GraphRow materialise(uint64_t row, const std::vector<Slot>& below) const;
    // Drops the layout from `row` on and makes the lanes those when it begins.
    void rewind_to(uint64_t row);
    void lay_out_row(uint32_t row);
    uint32_t lowest_free_slot();
    void occupy(uint32_t slot, const Slot& value, const git_oid& waiting_for);
    void release(uint32_t slot);
    void mark_free(uint32_t slot, bool free);

    // The laid-out input: ids and parents, row by row.
    std::vector<git_oid> ids_;
    std::vector<uint32_t> parent_begin_{0};
    std::vector<git_oid> parents_;
    OidSet loaded_;
    // Ids named as a further parent, with the first row naming them: whether
    // such an id is loaded decides that row's layout.
    std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> further_parent_rows_;

    std::vector<RowInfo> rows_;
    std::vector<Edge> edges_;
    std::vector<Checkpoint> checkpoints_;
    uint64_t max_lane_count_ = 0;
    uint64_t kept_rows_ = 0;
    uint64_t generation_ = 0;

    // The lanes below the last laid-out row, with their indexes.
    std::vector<Slot> slots_;
    std::vector<uint64_t> free_bits_;  // bit j: slot j is free
    std::unordered_map<git_oid, std::vector<uint32_t>, OidHash, OidEqual> waiting_;  // ascending slots
    uint64_t next_color_ = 0;
};

// One GraphRow per row, in the same order. Reads only `id` and `parents`.
std::vector<GraphRow> layout_graph(const std::vector<CommitRow>& rows);

}  // namespace lorvex
