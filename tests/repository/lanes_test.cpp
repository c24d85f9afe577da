/*
 * Checks layout_graph, which turns commit rows (an id plus parent ids) into graph rows holding a
 * dot lane, a colour, a lane count and edges. A table of small histories built from one-letter ids
 * is compared against expected edges written as text. find_waiting_lanes from the plain lane list
 * is checked on its own. A generated 3000-commit repository is laid out both whole and cut short,
 * and expect_layout_invariants confirms that the lanes leaving each row are exactly the ones the
 * next row takes over.
 */
#include "repository/lanes.h"
#include "repository/plain_lanes.h"

#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <unordered_map>

namespace lorvex::test {
namespace {

// Ids named by one letter; "W" and "I" are the pseudo rows' ids.
git_oid named(const std::string& name) {
    if (name == "W") return WORKING_TREE_ID;
    if (name == "I") return INDEX_ID;
    // Any other name becomes an id filled with its first character's byte, so only the first
    // letter counts and an empty name throws from at().
    return make_filled_oid(static_cast<unsigned char>(name.at(0)));
}

// A row's id and parent ids by letter, turned into a CommitRow by the loop in the table test.
struct RowSpec {
    std::string id;
    std::vector<std::string> parents;
};

// Expected layout of one row: lane is the dot's lane, color its colour and count the row's
// lane_count.
struct ExpectedRow {
    uint64_t lane;
    uint64_t color;
    uint64_t count;
    std::string edges;  // "from>to:color" separated by spaces
};

// Each whitespace-separated item is read as number, character, number, character, number, so
// "0>1:1" gives an edge from lane 0 to lane 1 in colour 1; an item that does not fit fails the
// test but is still appended.
std::vector<GraphEdge> parse_edges(const std::string& text) {
    std::vector<GraphEdge> edges;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        GraphEdge edge;
        char arrow = 0, colon = 0;
        std::istringstream one(item);
        one >> edge.from_lane >> arrow >> edge.to_lane >> colon >> edge.color;
        EXPECT_TRUE(arrow == '>' && colon == ':' && !one.fail()) << "bad edge " << item;
        edges.push_back(edge);
    }
    return edges;
}

// Writes edges in the table's text form, so a mismatch prints readably and the order of edges is
// compared as well.
std::string print_edges(const std::vector<GraphEdge>& edges) {
    std::string text;
    for (const GraphEdge& e : edges) {
        if (!text.empty()) text += ' ';
        text += std::to_string(e.from_lane);
        text += '>';
        text += std::to_string(e.to_lane);
        text += ':';
        text += std::to_string(e.color);
    }
    return text;
}

struct LayoutCase {
    const char* name;
    std::vector<RowSpec> rows;
    std::vector<ExpectedRow> expected;
};

TEST(LayoutGraph, LaysOutTheExampleHistories) {
    // In "branch and merge", M's dot sits in lane 0 and its second parent opens lane 1 in colour
    // 1; B then takes lane 1 while lane 0 passes through, and C in lane 0 receives the merge-in
    // 1>0:1, so every row spans two lanes.
    const LayoutCase cases[] = {
        {"empty list", {}, {}},
        {"linear history",
         {{"A", {"B"}}, {"B", {"C"}}, {"C", {}}},
         {{0, 0, 1, "0>0:0"}, {0, 0, 1, "0>0:0"}, {0, 0, 1, ""}}},
        {"branch and merge",
         {{"M", {"A", "B"}}, {"A", {"C"}}, {"B", {"C"}}, {"C", {}}},
         {{0, 0, 2, "0>0:0 0>1:1"},
          {0, 0, 2, "0>0:0 1>1:1"},
          {1, 1, 2, "1>1:1 0>0:0"},
          {0, 0, 2, "1>0:1"}}},
        {"parents outside the loaded rows",
         {{"X", {"P", "Q"}}, {"Y", {}}},
         {{0, 0, 1, "0>0:0"}, {1, 1, 2, "0>0:0"}}},
        {"two lanes waiting for one commit",
         {{"W", {"H"}}, {"F", {"H"}}, {"H", {"P"}}, {"P", {}}},
         {{0, 0, 1, "0>0:0"},
          {1, 1, 2, "1>1:1 0>0:0"},
          {0, 0, 2, "0>0:0 1>0:1"},
          {0, 0, 1, ""}}},
        {"further parent joins a waiting lane in the row's colour",
         {{"T", {"B"}}, {"M", {"A", "B"}}, {"A", {"B"}}, {"B", {}}},
         {{0, 0, 1, "0>0:0"},
          {1, 1, 2, "1>1:1 1>0:1 0>0:0"},
          {1, 1, 2, "1>1:1 0>0:0"},
          {0, 0, 2, "1>0:1"}}},
        {"slot freed by a merge-in is reused in the same row",
         {{"X", {"M"}}, {"Y", {"M"}}, {"M", {"P", "Q"}}, {"P", {}}, {"Q", {}}},
         {{0, 0, 1, "0>0:0"},
          {1, 1, 2, "1>1:1 0>0:0"},
          {0, 0, 2, "0>0:0 0>1:2 1>0:1"},
          {0, 0, 2, "1>1:2"},
          {1, 2, 2, ""}}},
        {"pseudo rows above HEAD's commit",
         {{"W", {"I"}}, {"I", {"H"}}, {"H", {"G"}}, {"G", {}}},
         {{0, 0, 1, "0>0:0"}, {0, 0, 1, "0>0:0"}, {0, 0, 1, "0>0:0"}, {0, 0, 1, ""}}},
        {"the same parent listed twice",
         {{"X", {"P", "P"}}, {"P", {}}},
         {{0, 0, 1, "0>0:0 0>0:0"}, {0, 0, 1, ""}}},
        {"further parent not loaded draws nothing although a lane waits for it",
         {{"A", {"Q"}}, {"B", {"C", "Q"}}, {"C", {}}},
         {{0, 0, 1, "0>0:0"}, {1, 1, 2, "1>1:1 0>0:0"}, {1, 1, 2, "0>0:0"}}},
        {"a tip takes the lowest free slot between occupied ones",
         {{"A", {"D"}}, {"B", {"E"}}, {"C", {"F"}}, {"E", {}}, {"G", {"H"}}},
         {{0, 0, 1, "0>0:0"},
          {1, 1, 2, "1>1:1 0>0:0"},
          {2, 2, 3, "2>2:2 0>0:0 1>1:1"},
          {1, 1, 3, "0>0:0 2>2:2"},
          {1, 3, 3, "1>1:3 0>0:0 2>2:2"}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CommitRow> rows;
        for (const RowSpec& spec : c.rows) {
            CommitRow row;
            row.id = named(spec.id);
            for (const std::string& parent : spec.parents) row.parents.push_back(named(parent));
            rows.push_back(row);
        }
        std::vector<GraphRow> graph = layout_graph(rows);
        // ASSERT returns from the whole test, so a row count mismatch also stops the remaining
        // cases.
        ASSERT_EQ(graph.size(), c.expected.size());
        for (size_t i = 0; i < graph.size(); ++i) {
            SCOPED_TRACE("row " + c.rows[i].id);
            EXPECT_EQ(graph[i].lane, c.expected[i].lane);
            EXPECT_EQ(graph[i].color, c.expected[i].color);
            EXPECT_EQ(graph[i].lane_count, c.expected[i].count);
            // Both sides go through print_edges, so spacing in the expected text does not matter
            // but edge order does.
            EXPECT_EQ(print_edges(graph[i].edges), print_edges(parse_edges(c.expected[i].edges)));
        }
    }
}

TEST(FindWaitingLanes, GivesOccupiedSlotsWaitingForTheIdInOrder) {
    LaneList lanes = {Lane{named("A"), 0}, std::nullopt, Lane{named("B"), 1}, Lane{named("A"), 2},
                      std::nullopt};
    // Empty slots are skipped and matches come back in slot order, here slots 0 and 3 for A.
    EXPECT_EQ(find_waiting_lanes(lanes, named("A")), (std::vector<uint64_t>{0, 3}));
    EXPECT_EQ(find_waiting_lanes(lanes, named("B")), (std::vector<uint64_t>{2}));
    EXPECT_TRUE(find_waiting_lanes(lanes, named("C")).empty());
    EXPECT_TRUE(find_waiting_lanes({}, named("A")).empty());
}

// Checks what the commit list relies on, row by row.
void expect_layout_invariants(const std::vector<CommitRow>& rows, const std::vector<GraphRow>& graph) {
    ASSERT_EQ(graph.size(), rows.size());
    std::set<std::string> children_seen;  // ids that some row above names as a parent
    std::set<std::string> loaded;
    for (const CommitRow& row : rows) loaded.insert(hex_of(row.id));
    std::set<uint64_t> occupied_below;  // lanes leaving the previous row's band at its lower edge
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const GraphRow& g = graph[i];
        // The widest lane touched by the dot or by any edge end fixes lane_count: a dot in lane 1
        // with edge 2>2:2 needs a count of 3.
        uint64_t largest = g.lane;
        std::set<uint64_t> arriving;  // lanes this row takes over from the row above
        std::set<uint64_t> leaving;
        for (const GraphEdge& e : g.edges) {
            largest = std::max({largest, e.from_lane, e.to_lane});
            // An edge from the dot's lane is a parent edge, even 0>0 when the dot is in lane 0;
            // equal ends elsewhere pass a lane through; anything else must be a merge-in ending at
            // the dot.
            if (e.from_lane == g.lane) {
                leaving.insert(e.to_lane);  // parent edge
            } else if (e.from_lane == e.to_lane) {
                arriving.insert(e.from_lane);  // pass-through
                leaving.insert(e.to_lane);
            } else {
                EXPECT_EQ(e.to_lane, g.lane) << "a merge-in ends at the row's dot";
                arriving.insert(e.from_lane);
            }
        }
        EXPECT_GE(g.lane_count, 1u);
        EXPECT_EQ(g.lane_count, largest + 1);
        // A tip is a row that no row above names as a parent; its dot must land on a slot left
        // free, while any other dot continues a lane from above.
        bool tip = children_seen.count(hex_of(rows[i].id)) == 0;
        if (tip) {
            EXPECT_EQ(occupied_below.count(g.lane), 0u) << "a tip's lane was free";
        } else {
            arriving.insert(g.lane);
        }
        // Lanes entering from above must be exactly those the row above left open, so no lane is
        // dropped or invented between rows; the first row starts with none.
        EXPECT_EQ(arriving, occupied_below);
        occupied_below = leaving;
        // Parents are recorded only after the row is checked, so they make only rows below
        // non-tips.
        for (const git_oid& parent : rows[i].parents) children_seen.insert(hex_of(parent));
    }
}

// Three levels above this file is the source root, where scripts/make-large-repo lives.
std::filesystem::path source_dir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

TEST(LayoutGraph, KeepsItsInvariantsOnAGeneratedHistory) {
    TempDir dir;
    std::filesystem::path repo_dir = dir.path() / "history";
    // Runs the generator for 3000 commits inside the temporary directory; a nonzero status prints
    // its error output.
    RunResult made = run_program({"bash", (source_dir() / "scripts" / "make-large-repo").string(),
                                  "3000", repo_dir.string()},
                                 dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    RepositoryPtr repo = open_repository(repo_dir.string());
    ASSERT_TRUE(repo);
    // A limit of 5000 exceeds the generated size, so all 3000 commits are read.
    std::vector<CommitRow> all = load_commits(repo.get(), 5000);
    ASSERT_EQ(all.size(), 3000u);

    // The walk yields no parent before its children.
    std::unordered_map<std::string, size_t> position;
    for (size_t i = 0; i < all.size(); ++i) position[hex_of(all[i].id)] = i;
    size_t merges = 0;
    std::set<uint64_t> lanes_used;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].parents.size() > 1) ++merges;
        // position.at throws if a parent is not among the loaded rows.
        for (const git_oid& parent : all[i].parents) EXPECT_GT(position.at(hex_of(parent)), i);
    }
    EXPECT_GT(merges, 20u) << "the generated history should have many merges";

    {
        SCOPED_TRACE("whole history");
        std::vector<GraphRow> graph = layout_graph(all);
        expect_layout_invariants(all, graph);
        for (const GraphRow& g : graph) lanes_used.insert(g.lane);
        EXPECT_GT(lanes_used.size(), 3u) << "the generated history should run in many lanes";
    }
    {
        SCOPED_TRACE("first 700 rows, parents beyond them not loaded");
        // Cutting at 700 rows leaves the parents of the last rows unloaded, so lanes wait for
        // commits that never arrive.
        std::vector<CommitRow> some(all.begin(), all.begin() + 700);
        expect_layout_invariants(some, layout_graph(some));
    }
}

}  // namespace
}  // namespace lorvex::test
