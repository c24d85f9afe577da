// The kept layout: rows appended to an unchanged prefix, rows changed in the
// prefix, and the compact storage of pass-through lanes, each compared with a
// plain from-scratch layout that stores every edge of every row.

#include "repository/lanes.h"
#include "repository/plain_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace lorvex::test {
namespace {

// The layout as the rows' own rules state it, every row scanning every slot.
std::vector<GraphRow> plain_layout(const std::vector<CommitRow>& rows) {
    // Builds every row from scratch, carrying one list of slots from row to row. The result must
    // equal GraphLayout's rows field by field, so edge order matters: parent edges first, then
    // pass-throughs by ascending slot, then merge-ins.
    std::vector<GraphRow> result;
    // Ids of all given rows. A further parent outside this set gets no edge and no slot, so
    // loading it later changes the row that names it.
    std::unordered_set<git_oid, OidHash, OidEqual> loaded;
    for (const CommitRow& row : rows) loaded.insert(row.id);
    LaneList lanes;
    uint64_t next_color = 0;
    // Returns the lowest empty slot, or grows the list by one when every slot is taken: with [set,
    // empty, set] it returns 1, with [set, set] it appends and returns 2.
    auto lowest_free = [&] {
        for (uint64_t i = 0; i < lanes.size(); ++i)
            if (!lanes[i]) return i;
        lanes.emplace_back();
        return static_cast<uint64_t>(lanes.size() - 1);
    };
    for (const CommitRow& row : rows) {
        GraphRow out;
        std::vector<GraphEdge> merge_ins;
        std::vector<uint64_t> opened;
        std::vector<uint64_t> waiting = find_waiting_lanes(lanes, row.id);
        uint64_t lane, color;
        // When no slot waits for this commit, it starts a new color in the lowest free slot.
        // Otherwise the first waiting slot becomes the row's and keeps its color, and each further
        // waiting slot ends here as a merge-in edge in its own color.
        if (waiting.empty()) {
            color = next_color++;
            lane = lowest_free();
        } else {
            lane = waiting.front();
            color = lanes[lane]->color;
            for (size_t k = 1; k < waiting.size(); ++k) {
                merge_ins.push_back({waiting[k], lane, lanes[waiting[k]]->color});
                lanes[waiting[k]].reset();
            }
        }
        // The row's slot is emptied before the parents are placed, so a root row leaves it free
        // for the rows below.
        lanes[lane].reset();
        for (size_t p = 0; p < row.parents.size(); ++p) {
            const git_oid& parent = row.parents[p];
            if (p == 0) {
                lanes[lane] = Lane{parent, color};
                out.edges.push_back({lane, lane, color});
                continue;
            }
            if (loaded.count(parent) == 0) continue;
            // A further parent that some slot already waits for is joined there in the row's
            // color, with no new slot. Otherwise it opens the lowest free slot with a fresh color.
            std::vector<uint64_t> joined = find_waiting_lanes(lanes, parent);
            if (!joined.empty()) {
                out.edges.push_back({lane, joined.front(), color});
                continue;
            }
            uint64_t new_color = next_color++;
            uint64_t slot = lowest_free();
            lanes[slot] = Lane{parent, new_color};
            out.edges.push_back({lane, slot, new_color});
            opened.push_back(slot);
        }
        // Every other occupied slot passes straight through. Slots opened by this row are left
        // out, since they start here rather than coming from above; merged-in slots were emptied
        // already.
        for (uint64_t j = 0; j < lanes.size(); ++j) {
            if (!lanes[j] || j == lane || std::count(opened.begin(), opened.end(), j) > 0) continue;
            out.edges.push_back({j, j, lanes[j]->color});
        }
        out.edges.insert(out.edges.end(), merge_ins.begin(), merge_ins.end());
        out.lane = lane;
        out.color = color;
        // The width is taken before trailing empty slots are trimmed, so a row whose slot closes
        // at the right edge still counts that slot.
        out.lane_count = lanes.size();
        result.push_back(std::move(out));
        while (!lanes.empty() && !lanes.back()) lanes.pop_back();
    }
    return result;
}

// Only the first four bytes vary, holding n lowest byte first, and byte 19 is the same constant
// for every id. For example, n = 258 gives 02 01 00 00, so distinct n below 2^32 give distinct
// ids.
git_oid numbered(uint32_t n) {
    git_oid id{};
    for (int i = 0; i < 4; ++i) id.id[i] = static_cast<unsigned char>(n >> (8 * i));
    id.id[19] = 0x5a;
    return id;
}

struct Shape {
    int commits = 1000;
    int branches = 4;          // lines of work at once
    double merge = 0.1;        // chance that a commit merges another line
    int max_parents = 2;       // more than 2: octopus merges
    double drop = 0.02;        // chance that a line stops (its tip stays unmerged)
    bool pseudo_rows = false;  // working-tree and index rows on top
};

// A history made line by line, oldest first, listed newest first.
std::vector<CommitRow> generated(const Shape& shape, uint32_t seed) {
    std::mt19937 random(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    std::vector<CommitRow> made;
    std::vector<std::optional<git_oid>> heads(static_cast<size_t>(shape.branches));
    for (int i = 0; i < shape.commits; ++i) {
        CommitRow row;
        row.id = numbered(static_cast<uint32_t>(i + 1));
        // Each commit extends a randomly chosen line, taking its head as first parent. A line with
        // no head starts from a random earlier commit 70% of the time; otherwise the commit is a
        // new root.
        const size_t line = random() % heads.size();
        if (heads[line]) row.parents.push_back(*heads[line]);
        else if (!made.empty() && chance(0.7)) row.parents.push_back(made[random() % made.size()].id);
        if (chance(shape.merge)) {
            // Adds one to max_parents − 1 further parents: always one with max_parents 2, one to
            // five with 6. Each is another line's head, or a random earlier commit when the pick
            // is this line or a line without a head.
            const int extra = 1 + static_cast<int>(random() % static_cast<unsigned>(shape.max_parents - 1));
            for (int k = 0; k < extra; ++k) {
                const size_t other = random() % heads.size();
                if (other != line && heads[other]) row.parents.push_back(*heads[other]);
                else if (!made.empty()) row.parents.push_back(made[random() % made.size()].id);
            }
        }
        heads[line] = row.id;
        // Any line may lose its head, including the one just extended; its tip then gets no child
        // on that line.
        if (chance(shape.drop)) heads[random() % heads.size()].reset();
        made.push_back(row);
    }
    std::reverse(made.begin(), made.end());
    // The working-tree row goes on top with the index row as its parent, and the index row's
    // parent is the newest commit.
    if (shape.pseudo_rows && !made.empty()) {
        CommitRow working, index;
        working.id = WORKING_TREE_ID;
        working.parents = {INDEX_ID};
        index.id = INDEX_ID;
        index.parents = {made.front().id};
        made.insert(made.begin(), {working, index});
    }
    return made;
}

// A walk whose clocks disagree: rows sorted by a skewed time, so that some
// parents stand above their children.
std::vector<CommitRow> skewed(std::vector<CommitRow> rows, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::pair<int64_t, CommitRow>> timed;
    for (size_t i = 0; i < rows.size(); ++i) {
        // About one row in ten gets a skew from −20 to 19; the others keep time −i. For example,
        // row 5 with skew −3 gets −8, and because the sort is stable it lands after row 7 and
        // before row 8, below rows that may be its parents.
        const int64_t skew = random() % 10 == 0 ? static_cast<int64_t>(random() % 40) - 20 : 0;
        timed.emplace_back(-static_cast<int64_t>(i) + skew, rows[i]);
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CommitRow> out;
    for (auto& [time, row] : timed) out.push_back(std::move(row));
    return out;
}

std::vector<CommitRow> first(const std::vector<CommitRow>& rows, size_t count) {
    // Asking for more rows than exist returns them all, so the larger counts in the tests repeat
    // the whole history.
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, rows.size()))};
}

// Every row of the kept layout equals the plain layout, read whole, row by
// row and in windows that start and end on both sides of the snapshots.
void expect_same_layout(const GraphLayout& layout, const std::vector<CommitRow>& rows) {
    const std::vector<GraphRow> expected = plain_layout(rows);
    ASSERT_EQ(layout.size(), expected.size());
    EXPECT_EQ(layout.range(0, layout.size()), expected);
    uint64_t widest = 0;
    for (const GraphRow& row : expected) widest = std::max(widest, row.lane_count);
    EXPECT_EQ(layout.max_lane_count(), widest);
    // Every seventh row is read alone through operator[], which checks single-row access apart
    // from range.
    for (uint64_t i = 0; i < expected.size(); i += 7) ASSERT_EQ(layout[i], expected[i]) << "row " << i;
    for (uint64_t start : {uint64_t{0}, uint64_t{1}, uint64_t{63}, uint64_t{64}, uint64_t{65}, uint64_t{127},
                           uint64_t{200}}) {
        for (uint64_t length : {uint64_t{1}, uint64_t{40}, uint64_t{130}}) {
            // Windows may run past the end. Only the rows that range returns are compared, each
            // against the same index of the plain layout.
            std::vector<GraphRow> window = layout.range(start, start + length);
            for (uint64_t i = 0; i < window.size(); ++i)
                ASSERT_EQ(window[i], expected[start + i]) << "window at " << start << ", row " << start + i;
        }
    }
}

struct HistoryCase {
    const char* name;
    // Built on demand, so each case makes its history only when the test reaches it.
    std::function<std::vector<CommitRow>()> rows;
};

std::vector<HistoryCase> histories() {
    // Fields left out keep Shape's defaults, such as max_parents 2 and drop 0.02. With one line,
    // no merges and no drops, each commit's only parent is the one before, so "linear" stays in
    // one lane.
    return {
        {"linear", [] { return generated({.commits = 900, .branches = 1, .merge = 0, .drop = 0}, 1); }},
        {"branches and merges", [] { return generated({.commits = 1500, .branches = 5, .merge = 0.15}, 2); }},
        {"octopus merges", [] { return generated({.commits = 1200, .branches = 8, .merge = 0.2, .max_parents = 6}, 3); }},
        {"wide: many lanes left open",
         [] { return generated({.commits = 1600, .branches = 90, .merge = 0.05, .drop = 0.001}, 4); }},
        {"clock skew", [] { return skewed(generated({.commits = 1500, .branches = 6, .merge = 0.15}, 5), 6); }},
        {"pseudo rows on top",
         [] { return generated({.commits = 800, .branches = 3, .merge = 0.1, .pseudo_rows = true}, 7); }},
    };
}

TEST(GraphLayoutKept, RowsLoadedPageByPageLayOutAsFromScratch) {
    for (const HistoryCase& c : histories()) {
        SCOPED_TRACE(c.name);
        const std::vector<CommitRow> all = c.rows();
        GraphLayout layout;
        // As the viewer loads them: 200 rows, then 500 more each time, then
        // a few uneven steps.
        for (size_t count : {200, 700, 1200, 1201, 1250, 1700, 2000}) {
            SCOPED_TRACE("rows " + std::to_string(count));
            // Counts past a history's size repeat it whole. The linear case has 900 rows, so from
            // 1200 on the same rows are given again and the layout must stay right.
            const std::vector<CommitRow> rows = first(all, count);
            layout.update(rows);
            expect_same_layout(layout, rows);
            // An ASSERT inside expect_same_layout only returns from that helper, so the test stops
            // here at the first fatal mismatch instead of going on with the next counts.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(GraphLayoutKept, AddedRowsCostOnlyThemselvesUnlessAnEarlierRowWaitsForThem) {
    // A (parents B and X), B, C, then X below: while X is not loaded, A draws
    // no edge to it; loading X changes A's row, so the layout starts over at A.
    auto row = [](uint32_t id, std::vector<uint32_t> parents) {
        CommitRow r;
        r.id = numbered(id);
        for (uint32_t p : parents) r.parents.push_back(numbered(p));
        return r;
    };
    const std::vector<CommitRow> all = {row(1, {2, 9}), row(2, {3}), row(3, {4}), row(4, {5}), row(5, {}),
                                        row(9, {4})};
    GraphLayout layout;
    // First rows 1–3, where row 1's further parent 9 is not loaded and draws nothing. Then rows 4
    // and 5 only extend existing first-parent lines.
    layout.update(first(all, 3));
    layout.update(first(all, 5));
    EXPECT_EQ(layout.kept_rows(), 3u) << "rows 4 and 5 are named only as first parents";
    expect_same_layout(layout, first(all, 5));
    layout.update(all);
    EXPECT_EQ(layout.kept_rows(), 0u) << "row 1 names 9 as a further parent";
    expect_same_layout(layout, all);
    layout.update(all);
    EXPECT_EQ(layout.kept_rows(), all.size()) << "the same rows again";
}

TEST(GraphLayoutKept, RowsChangedInThePrefixLayOutAsFromScratch) {
    const std::vector<CommitRow> all = generated({.commits = 1400, .branches = 6, .merge = 0.15}, 11);
    // Each change gets its own copy of the first 1200 rows. The layout is built from those rows
    // unchanged first, then given the changed list.
    auto with = [&](const std::function<void(std::vector<CommitRow>&)>& change) {
        std::vector<CommitRow> rows = first(all, 1200);
        change(rows);
        return rows;
    };
    CommitRow top;
    top.id = numbered(99999);
    // A commit above the newest row whose only parent is that row, so every earlier row moves down
    // by one.
    top.parents = {all.front().id};
    struct Change {
        const char* name;
        std::vector<CommitRow> rows;
        bool all_again;  // whether the layout must start at the top
    };
    const Change changes[] = {
        {"a new commit on top", with([&](auto& rows) { rows.insert(rows.begin(), top); }), true},
        {"a row removed in the middle", with([](auto& rows) { rows.erase(rows.begin() + 600); }), false},
        {"a row's parents rewritten", with([](auto& rows) { std::swap(rows[300].parents, rows[301].parents); }), false},
        {"a second parent dropped", with([](auto& rows) {
             for (CommitRow& r : rows)
                 if (r.parents.size() > 1) {
                     r.parents.pop_back();
                     break;
                 }
         }), false},
        {"fewer rows", first(all, 650), false},
        {"the same number of rows, the last ones others", with([&](auto& rows) { rows.back() = all[1300]; }), false},
        {"no rows", {}, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        GraphLayout layout;
        layout.update(first(all, 1200));
        layout.update(change.rows);
        expect_same_layout(layout, change.rows);
        // Only the two cases that change the top require a full restart. The others are checked
        // only for their result, not for how many rows were kept.
        if (change.all_again) {
            EXPECT_EQ(layout.kept_rows(), 0u);
        }
        // Loading more afterwards goes on from the changed rows.
        std::vector<CommitRow> more = change.rows;
        // Rows 1200 onward are appended even where rows were dropped before them, for example 650
        // rows followed by rows 1200–1399.
        more.insert(more.end(), all.begin() + 1200, all.end());
        layout.update(more);
        expect_same_layout(layout, more);
    }
}

}  // namespace
}  // namespace lorvex::test
