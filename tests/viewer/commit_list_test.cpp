/*
 * Checks the commit list's layout helpers and its mouse and paging behaviour. graph_column_width
 * and visible_range are tested as plain functions. ListTest then runs full frames over fixture
 * repositories to check that a click selects a row and copies its id to both the clipboard and the
 * primary selection, and that more rows load as the drawn range nears the end. SetUp swaps the
 * clipboard factory so that every client the list creates records into one shared RecordedPrimary,
 * and TearDown clears the factory again.
 */
#include "viewer/commit_list.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/shell/clipboard.h"
#include "support/fixture_repo.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"
#include "viewer/viewer_fixture.h"
#include "viewer/row_painting.h"

namespace lorvex {
namespace {

using test::FixtureRepo;
using test::HeadlessUi;

TEST(CommitList, GraphColumnWidthAndVisibleRange) {
    // Lanes of 12 points and 8 of padding; one lane when there are no rows,
    // at most 20 lanes.
    auto width_with_tips = [](int tips) {
        // There are tips + 1 rows; the last is the common parent of all the others. The ids differ
        // in their first byte.
        std::vector<CommitRow> rows(tips + 1);
        for (int i = 0; i <= tips; ++i) rows[i].id.id[0] = static_cast<unsigned char>(i + 1);
        for (int i = 0; i < tips; ++i) rows[i].parents = {rows[tips].id};  // all fork from the last
        GraphLayout graph;
        graph.update(rows);
        return graph_column_width(graph);
    };
    EXPECT_FLOAT_EQ(graph_column_width(GraphLayout{}), 20.0f);
    EXPECT_FLOAT_EQ(width_with_tips(0), 20.0f);
    // Three tips forking from one parent take three lanes: 3 * 12 + 8 = 44. Twenty-five tips are
    // capped at 20 lanes: 20 * 12 + 8 = 248.
    EXPECT_FLOAT_EQ(width_with_tips(3), 44.0f);
    EXPECT_FLOAT_EQ(width_with_tips(25), 248.0f);

    VisibleRange range = visible_range(100, 100, 610, 1000);
    EXPECT_EQ(range.first, 0u);
    EXPECT_EQ(range.end, 33u);
    // With only 20 rows, the end is capped at the row count.
    EXPECT_EQ(visible_range(100, 100, 610, 20).end, 20u);
    range = visible_range(100, 100 - 45, 610, 1000);  // scrolled by 45 points
    EXPECT_EQ(range.first, 2u);
    EXPECT_EQ(range.end, 35u);
    // When the scroll lies past the last row, first can exceed end; callers then get an empty
    // range.
    range = visible_range(100, 100 - 4000, 610, 150);  // the list shrank below the scroll
    EXPECT_EQ(range.first, 200u);
    EXPECT_EQ(range.end, 150u);
}

// Records what the clipboard client was asked to place.
struct RecordedPrimary {
    std::vector<std::string> texts;
};

class ListTest : public test::ViewerTest {
protected:
    // Shared with the client that the factory builds, so the recorded texts outlive that client.
    std::shared_ptr<RecordedPrimary> primary = std::make_shared<RecordedPrimary>();

    // Every client the factory returns writes into the same record. Returning true reports that
    // the selection was placed.
    void SetUp() override {
        auto recorded = primary;
        struct Client : gui::ClipboardClient {
            std::shared_ptr<RecordedPrimary> into;
            bool set_primary_selection(const std::string& text) override {
                into->texts.push_back(text);
                return true;
            }
        };
        gui::set_clipboard_factory([recorded] {
            auto client = std::make_unique<Client>();
            client->into = recorded;
            return client;
        });
    }
    // An empty factory stops later tests from recording into this fixture's record.
    void TearDown() override { gui::set_clipboard_factory({}); }

    // The top of the list's first row: toolbar 28, central panel margin 8.
    static constexpr float kListTop = 28.0f + 8.0f;
};

TEST_F(ListTest, ClickOnTheBorderSelectsTheLowerRowAndCopiesItsId) {
    repo.fast_linear_history(5);
    open_state();
    frame();
    ui.click(300, kListTop + 2 * ROW_HEIGHT);  // the border between rows 1 and 2
    frame();
    // Two frames make the click: one for the press and one for the release.
    frame();
    EXPECT_EQ(state->selected_row, 2u);
    const std::string id = oid_hex(state->rows[2].id);
    EXPECT_EQ(ImGui::GetClipboardText(), id);
    ASSERT_EQ(primary->texts.size(), 1u);
    EXPECT_EQ(primary->texts[0], id);
    EXPECT_TRUE(state->sha_copied_at.has_value());
    EXPECT_TRUE(state->highlighted_rows.empty());  // a linear history highlights every row
}

TEST_F(ListTest, ClickBelowTheLastRowDoesNothing) {
    repo.fast_linear_history(3);
    open_state();
    frame();
    // The y position lies in row 5, below the last of the three rows, so nothing is selected or
    // copied and the default row 0 stays.
    ui.click(300, kListTop + 5 * ROW_HEIGHT + 3);
    frame();
    frame();
    EXPECT_EQ(state->selected_row, 0u);
    EXPECT_FALSE(state->sha_copied_at.has_value());
    EXPECT_TRUE(primary->texts.empty());
}

TEST_F(ListTest, ClickOnPseudoRowsCopiesTheirReservedIds) {
    repo.fast_linear_history(2);
    repo.write("history.txt", "staged\n");
    repo.git({"add", "history.txt"});
    repo.write("history.txt", "unstaged\n");
    open_state();
    ASSERT_TRUE(oid_equal(state->rows[1].id, INDEX_ID));
    frame();
    // The working-tree row is row 0 and the index row is row 1. Their copied ids are forty "f"
    // characters and twenty repetitions of "fe".
    ui.click(300, kListTop + 0.5f * ROW_HEIGHT);
    frame();
    frame();
    ui.click(300, kListTop + 1.5f * ROW_HEIGHT);
    frame();
    frame();
    ASSERT_EQ(primary->texts.size(), 2u);
    EXPECT_EQ(primary->texts[0], std::string(40, 'f'));
    std::string fe;
    for (int i = 0; i < 20; ++i) fe += "fe";
    EXPECT_EQ(primary->texts[1], fe);
    EXPECT_EQ(state->selected_row, 1u);
}

TEST_F(ListTest, LoadsMoreNearTheEndUntilTheHistoryIsExhausted) {
    repo.fast_linear_history(260);
    open_state();
    ASSERT_EQ(state->rows.size(), 200u);
    ASSERT_FALSE(state->all_rows_loaded);
    frame();
    EXPECT_EQ(state->rows.size(), 200u);  // the drawn range ends far above row 150
    // Asking the list to show row 160 moves the drawn range near the end, which starts the next
    // load.
    state->scroll_request = {160, ScrollMode::make_visible};
    frame();
    frame();
    EXPECT_EQ(state->rows.size(), 260u);  // limit 700, 260 came back
    EXPECT_FALSE(state->all_rows_loaded);
    EXPECT_EQ(state->graph.size(), 260u);
    // A load near the new end returns the same 260 rows, and that marks the history as fully
    // loaded.
    state->scroll_request = {259, ScrollMode::make_visible};
    frame();
    frame();
    EXPECT_TRUE(state->all_rows_loaded);  // no more than the list held came back
}

// Two hundred commits fill the first load exactly. So the end is only known after a load near row
// 199 returns no new rows.
TEST_F(ListTest, ExactlyTwoHundredRowsEndTheHistoryAtTheFirstLoad) {
    repo.fast_linear_history(200);
    open_state();
    ASSERT_FALSE(state->all_rows_loaded);
    state->scroll_request = {199, ScrollMode::make_visible};
    frame();
    frame();
    EXPECT_EQ(state->rows.size(), 200u);
    EXPECT_TRUE(state->all_rows_loaded);
}

// With no rows, a click in the list area copies nothing and no load is attempted.
TEST_F(ListTest, EmptyListDrawsNothingAndLoadsNothing) {
    open_state();
    EXPECT_TRUE(state->rows.empty());
    frame();
    ui.click(300, kListTop + 5);
    frame();
    frame();
    EXPECT_FALSE(state->sha_copied_at.has_value());
    EXPECT_TRUE(state->rows.empty());
}

}  // namespace
}  // namespace lorvex
