/*
 * Lays out commit lanes as a compact, updatable layout: each row stores only its lane, colour,
 * lane count and edges, and update lays out again only the rows from the first one a change can
 * affect. The live slots after the last row sit in slots_, together with a free-slot bitmask and a
 * map from each awaited id to its lanes. Every CHECKPOINT_ROWS rows, a copy of the slots and the
 * next colour is saved as a checkpoint. range rebuilds drawn rows on demand by restoring the slots
 * at its first row and replaying each row with advance.
 */
#include "repository/lanes.h"

#include <algorithm>
#include <cstring>

namespace lorvex {

// kept_rows_ ends as the number of leading rows whose layout stayed the same; generation_ changes
// on every call.
void GraphLayout::update(const std::vector<CommitRow>& rows) {
    const uint64_t old_count = ids_.size();
    const uint64_t new_count = rows.size();
    ++generation_;

    // The unchanged prefix: same ids in the same order with the same parents.
    uint64_t same = 0;
    const uint64_t common = std::min(old_count, new_count);
    while (same < common) {
        const CommitRow& row = rows[same];
        const uint32_t begin = parent_begin_[same];
        // parent_begin_ holds one more offset than ids_ has ids, so [same + 1] exists.
        if (!oid_equal(ids_[same], row.id) || parent_begin_[same + 1] - begin != row.parents.size()) break;
        if (!row.parents.empty() &&
            std::memcmp(&parents_[begin], row.parents.data(), sizeof(git_oid) * row.parents.size()) != 0)
            break;
        ++same;
    }
    if (same == old_count && same == new_count) {
        kept_rows_ = same;
        return;
    }

    // A row above the change still lays out as before unless it names as a
    // further parent an id that the change loads or unloads.
    uint64_t restart = same;
    auto affects = [&](const git_oid& id) {
        auto found = further_parent_rows_.find(id);
        if (found != further_parent_rows_.end() && found->second < restart) restart = found->second;
    };
    // Pure append: only the new ids become loaded, and a row that named one of them as a further
    // parent had skipped it.
    if (same == old_count) {
        if (loaded_.empty()) loaded_.reserve(new_count);  // only then: a reserve can rehash every id
        for (uint64_t i = same; i < new_count; ++i)
            if (loaded_.count(rows[i].id) == 0) affects(rows[i].id);
    } else {
        // Ids may leave as well as join, and either change alters the layout of a row that names
        // them, so the loaded set is rebuilt.
        OidSet loaded;
        loaded.reserve(new_count);
        for (const CommitRow& row : rows) loaded.insert(row.id);
        for (uint64_t i = same; i < old_count; ++i)
            if (loaded.count(ids_[i]) == 0) affects(ids_[i]);
        for (uint64_t i = same; i < new_count; ++i)
            if (loaded_.count(rows[i].id) == 0) affects(rows[i].id);
        loaded_ = std::move(loaded);
    }
    rewind_to(restart);

    ids_.resize(same);
    // On the first call this turns the empty offset list into [0].
    parent_begin_.resize(same + 1);
    parents_.resize(parent_begin_[same]);
    for (uint64_t i = same; i < new_count; ++i) {
        ids_.push_back(rows[i].id);
        parents_.insert(parents_.end(), rows[i].parents.begin(), rows[i].parents.end());
        parent_begin_.push_back(static_cast<uint32_t>(parents_.size()));
        if (same == old_count) loaded_.insert(rows[i].id);
    }

    kept_rows_ = restart;
    for (uint64_t row = restart; row < new_count; ++row) lay_out_row(static_cast<uint32_t>(row));
}

uint32_t GraphLayout::edge_end(uint64_t row) const {
    return row + 1 < rows_.size() ? rows_[row + 1].edge_begin : static_cast<uint32_t>(edges_.size());
}

// Returns the slots open before `row`, with the next colour: the live state at the end, otherwise
// the nearest checkpoint with the rows after it replayed. For example, row 2 * CHECKPOINT_ROWS + 5
// replays 5 rows from checkpoint 2.
std::vector<GraphLayout::Slot> GraphLayout::slots_at(uint64_t row, uint64_t* next_color) const {
    if (row == rows_.size()) {
        *next_color = next_color_;
        return slots_;
    }
    const uint64_t index = std::min<uint64_t>(row / CHECKPOINT_ROWS, checkpoints_.size() - 1);
    std::vector<Slot> slots = checkpoints_[index].slots;
    *next_color = checkpoints_[index].next_color;
    for (uint64_t r = index * CHECKPOINT_ROWS; r < row; ++r) advance(slots, r, next_color);
    return slots;
}

// Turns the slots before `row` into those after it, changing them the way lay_out_row changed
// slots_.
void GraphLayout::advance(std::vector<Slot>& slots, uint64_t row, uint64_t* next_color) const {
    const RowInfo& info = rows_[row];
    if (info.lane >= slots.size()) slots.resize(info.lane + 1);
    slots[info.lane] = Slot{};
    const uint32_t parents_end = info.edge_begin + info.parent_edges;
    // Merge-in lanes are cleared before any lane is opened, the order lay_out_row used, so a
    // reused slot replays correctly.
    for (uint32_t e = parents_end; e < edge_end(row); ++e) slots[edges_[e].from] = Slot{};
    // Colours are counted where lay_out_row drew them: one per tip and one per opened lane.
    if (info.tip) ++*next_color;
    for (uint32_t e = info.edge_begin; e < parents_end; ++e) {
        const Edge& edge = edges_[e];
        if (edge.parent_index == 0) {
            slots[info.lane] = Slot{info.color, static_cast<uint32_t>(row), 0};
        } else if (edge.opened) {
            if (edge.to >= slots.size()) slots.resize(edge.to + 1);
            slots[edge.to] = Slot{edge.color, static_cast<uint32_t>(row), edge.parent_index};
            ++*next_color;
        }
    }
    while (!slots.empty() && slots.back().free()) slots.pop_back();
}

// `below` is the slots after the row; edges come in the order parent edges, pass-throughs, then
// merge-ins.
GraphRow GraphLayout::materialise(uint64_t row, const std::vector<Slot>& below) const {
    const RowInfo& info = rows_[row];
    GraphRow out;
    out.lane = info.lane;
    out.color = info.color;
    out.lane_count = info.lane_count;
    const uint32_t parents_end = info.edge_begin + info.parent_edges;
    const uint32_t end = edge_end(row);
    size_t through = 0;
    for (const Slot& slot : below) through += !slot.free() && slot.origin_row != row;
    out.edges.reserve(end - info.edge_begin + through);
    for (uint32_t e = info.edge_begin; e < parents_end; ++e)
        out.edges.push_back(GraphEdge{edges_[e].from, edges_[e].to, edges_[e].color});
    // Every lane open below the row passes through it, except those that the
    // row itself started: its own lane and the lanes it opened.
    for (uint64_t j = 0; j < below.size(); ++j)
        if (!below[j].free() && below[j].origin_row != row) out.edges.push_back(GraphEdge{j, j, below[j].color});
    for (uint32_t e = parents_end; e < end; ++e)
        out.edges.push_back(GraphEdge{edges_[e].from, edges_[e].to, edges_[e].color});
    return out;
}

std::vector<GraphRow> GraphLayout::range(uint64_t first, uint64_t end) const {
    std::vector<GraphRow> out;
    end = std::min<uint64_t>(end, rows_.size());
    if (first >= end) return out;
    out.reserve(end - first);
    uint64_t next_color = 0;
    std::vector<Slot> slots = slots_at(first, &next_color);
    for (uint64_t row = first; row < end; ++row) {
        advance(slots, row, &next_color);
        out.push_back(materialise(row, slots));
    }
    return out;
}

// Past the end the range is empty, and at(0) throws std::out_of_range.
GraphRow GraphLayout::operator[](uint64_t row) const { return std::move(range(row, row + 1).at(0)); }

// Leaves ids and parent lists to the caller; a row at or past the end changes nothing.
void GraphLayout::rewind_to(uint64_t row) {
    if (row >= rows_.size()) return;
    if (row == 0) {
        rows_.clear();
        edges_.clear();
        checkpoints_.clear();
        further_parent_rows_.clear();
        slots_.clear();
        free_bits_.clear();
        waiting_.clear();
        next_color_ = 0;
        max_lane_count_ = 0;
        return;
    }
    // Read before rows_ and the checkpoints are cut, since slots_at replays from them.
    slots_ = slots_at(row, &next_color_);
    free_bits_.assign(slots_.size() / 64 + 1, 0);
    waiting_.clear();
    // Ascending j keeps each waiting list sorted as occupy does, with the lowest lane first.
    for (uint32_t j = 0; j < slots_.size(); ++j) {
        if (slots_[j].free()) free_bits_[j / 64] |= uint64_t{1} << (j % 64);
        else waiting_[parent_of(slots_[j].origin_row, slots_[j].parent_index)].push_back(j);
    }
    edges_.resize(rows_[row].edge_begin);
    rows_.resize(row);
    // Checkpoint k belongs to row k * CHECKPOINT_ROWS, so rewinding to row CHECKPOINT_ROWS keeps
    // only checkpoint 0.
    checkpoints_.resize((row + CHECKPOINT_ROWS - 1) / CHECKPOINT_ROWS);
    max_lane_count_ = 0;
    for (const RowInfo& info : rows_) max_lane_count_ = std::max<uint64_t>(max_lane_count_, info.lane_count);
    // Each entry holds the first row naming an id as a further parent; entries from dropped rows
    // come back as those rows are laid out again.
    std::erase_if(further_parent_rows_, [&](const auto& entry) { return entry.second >= row; });
}

// A set bit marks a free slot inside slots_; when no bit is set, the list grows by one free slot.
uint32_t GraphLayout::lowest_free_slot() {
    for (size_t word = 0; word < free_bits_.size(); ++word) {
        if (free_bits_[word] != 0)
            return static_cast<uint32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(free_bits_[word])));
    }
    slots_.emplace_back();
    const auto slot = static_cast<uint32_t>(slots_.size() - 1);
    mark_free(slot, true);
    return slot;
}

void GraphLayout::mark_free(uint32_t slot, bool free) {
    if (slot / 64 >= free_bits_.size()) free_bits_.resize(slot / 64 + 1, 0);
    const uint64_t bit = uint64_t{1} << (slot % 64);
    free_bits_[slot / 64] = free ? free_bits_[slot / 64] | bit : free_bits_[slot / 64] & ~bit;
}

void GraphLayout::occupy(uint32_t slot, const Slot& value, const git_oid& waiting_for) {
    slots_[slot] = value;
    mark_free(slot, false);
    std::vector<uint32_t>& lanes = waiting_[waiting_for];
    lanes.insert(std::lower_bound(lanes.begin(), lanes.end(), slot), slot);
}

void GraphLayout::release(uint32_t slot) {
    slots_[slot] = Slot{};
    mark_free(slot, true);
}

void GraphLayout::lay_out_row(uint32_t row) {
    // Saves the state before this row, which slots_at replays from.
    if (row % CHECKPOINT_ROWS == 0) checkpoints_.push_back(Checkpoint{next_color_, slots_});

    RowInfo info;
    info.edge_begin = static_cast<uint32_t>(edges_.size());
    std::vector<uint32_t> waiting;
    if (auto found = waiting_.find(ids_[row]); found != waiting_.end()) {
        waiting = std::move(found->second);
        waiting_.erase(found);
    }
    std::vector<Edge> merge_ins;
    if (waiting.empty()) {
        info.tip = true;
        info.color = next_color_++;
        info.lane = lowest_free_slot();
    } else {
        info.lane = waiting.front();
        info.color = slots_[info.lane].color;
        for (size_t k = 1; k < waiting.size(); ++k) {
            merge_ins.push_back(Edge{waiting[k], info.lane, slots_[waiting[k]].color, 0, false});
            release(waiting[k]);
        }
    }
    // Without parents the lane stays free and is trimmed if it is the last one.
    release(info.lane);

    const uint32_t begin = parent_begin_[row];
    const uint32_t count = parent_begin_[row + 1] - begin;
    for (uint32_t k = 0; k < count; ++k) {
        const git_oid& parent = parents_[begin + k];
        if (k == 0) {
            // The first parent always carries the row's lane on, loaded or not.
            occupy(info.lane, Slot{info.color, row, 0}, parent);
            edges_.push_back(Edge{info.lane, info.lane, info.color, 0, false});
            continue;
        }
        // Recorded even when the parent is not loaded, so loading that id later rewinds to this
        // row; try_emplace keeps the lowest row.
        further_parent_rows_.try_emplace(parent, row);
        if (loaded_.count(parent) == 0) continue;
        if (auto joined = waiting_.find(parent); joined != waiting_.end() && !joined->second.empty()) {
            edges_.push_back(Edge{info.lane, joined->second.front(), info.color, k, false});
            continue;
        }
        const uint64_t color = next_color_++;
        const uint32_t slot = lowest_free_slot();
        occupy(slot, Slot{color, row, k}, parent);
        edges_.push_back(Edge{info.lane, slot, color, k, true});
    }
    // Parent edges come before merge-ins so advance and materialise can tell them apart.
    info.parent_edges = static_cast<uint32_t>(edges_.size()) - info.edge_begin;
    edges_.insert(edges_.end(), merge_ins.begin(), merge_ins.end());

    info.lane_count = static_cast<uint32_t>(slots_.size());
    max_lane_count_ = std::max<uint64_t>(max_lane_count_, info.lane_count);
    rows_.push_back(info);

    while (!slots_.empty() && slots_.back().free()) {
        // The bit is cleared first, so lowest_free_slot never returns a slot past the end.
        mark_free(static_cast<uint32_t>(slots_.size() - 1), false);
        slots_.pop_back();
    }
}

// Builds a one-shot layout of a whole list, materialising every row.
std::vector<GraphRow> layout_graph(const std::vector<CommitRow>& rows) {
    GraphLayout layout;
    layout.update(rows);
    return layout.range(0, layout.size());
}

}  // namespace lorvex
