/*
 * Drives the viewer one frame at a time through a headless UI and checks how app_update turns key
 * presses, typed text, the repository-change flag and pointer drags into changes of the shared
 * AppState: selection, search matches and cursor, reloaded rows and diff, and the stored diff
 * panel height. Each FrameTest opens the fixture repository through open_state, then alternates
 * queued input with frame() calls. Input queued before a frame is handled in that frame. The
 * start-up tests call build_app_state directly and check the limits and defaults it applies to
 * StoredSettings.
 */
#include "viewer/app.h"
#include "viewer/viewer_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/widgets/ui.h"
#include "support/fixture_repo.h"
#include "support/gui/headless_ui.h"

namespace lorvex {
namespace {

using test::FixtureRepo;
using test::HeadlessUi;
using Key = HeadlessUi::Key;

// A repository with `count` commits whose summaries are "commit 1" to
// "commit N", newest first in the list.
class FrameTest : public test::ViewerTest {
protected:
    // With zero commits the fixture keeps no history, which NoRowsAndNoCommits uses to open an
    // empty list.
    void open(int commits) {
        if (commits > 0) repo.fast_linear_history(commits);
        open_state();
    }
    // Runs a whole frame of its own, so calling it also advances the state. The focus is read
    // inside that frame before app_update draws.
    bool search_focused() {
        bool focused = false;
        ui.frame([&] {
            focused = gui::has_focus(gui::fixed_id(SEARCH_FIELD_ID));
            app_update(*state);
        });
        return focused;
    }
};

// Row 0 is selected at once, and the highlight set is empty because a linear history puts every
// row in it and a full set is stored empty.
TEST_F(FrameTest, ListStepsStopAtBothEnds) {
    open(3);
    frame();
    EXPECT_EQ(state->selected_row, 0u);
    EXPECT_TRUE(state->highlighted_rows.empty());

    ui.press(Key::up);  // Up on row 0: nothing
    frame();
    EXPECT_EQ(state->selected_row, 0u);
    const std::string first_diff = state->diff.lines.empty() ? "" : state->diff.lines[0].text;

    ui.press(Key::down);
    frame();
    EXPECT_EQ(state->selected_row, 1u);
    EXPECT_NE(state->diff.lines[0].text, first_diff);  // the diff followed

    ui.press(Key::down);
    frame();
    ui.press(Key::down);  // Down on the last row: nothing
    frame();
    EXPECT_EQ(state->selected_row, 2u);

    state->selected_row.reset();  // nothing selected: Up selects row 0
    ui.press(Key::up);
    frame();
    EXPECT_EQ(state->selected_row, 0u);
}

// Ctrl turns Down into a key the list ignores, while Shift does not. With Down and Up queued for
// one frame, the selection moves a single row in Down's direction.
TEST_F(FrameTest, ModifiersAndTwoKeysInOneFrame) {
    open(4);
    frame();
    ui.press(Key::down, /*ctrl=*/true);
    frame();
    EXPECT_EQ(state->selected_row, 0u);  // Ctrl+Down is not a step
    ui.press(Key::down, /*ctrl=*/false, /*shift=*/true);
    frame();
    EXPECT_EQ(state->selected_row, 1u);  // Shift+Down is
    ui.press(Key::down);
    ui.press(Key::up);
    frame();
    EXPECT_EQ(state->selected_row, 2u);  // Down wins; one step
}

// Even with no rows, start-up sets selected_row to 0 and marks every row loaded. A step keeps 0,
// and no diff is loaded.
TEST_F(FrameTest, NoRowsAndNoCommits) {
    open(0);
    EXPECT_TRUE(state->rows.empty());
    EXPECT_EQ(state->selected_row, 0u);
    EXPECT_TRUE(state->all_rows_loaded);
    ui.press(Key::down);
    frame();
    EXPECT_EQ(state->selected_row, 0u);
    EXPECT_TRUE(state->diff.lines.empty());
}

TEST_F(FrameTest, TypingGoesToTheSearchFieldInTheSameFrame) {
    open(12);
    frame();
    EXPECT_FALSE(search_focused());
    ui.type("commit 1");
    frame();
    EXPECT_EQ(state->search_query, "commit 1");
    // commit 1, 10, 11 and 12 match; the first match (row 0: commit 12) is selected.
    EXPECT_EQ(state->search_matches, (std::vector<uint64_t>{0, 1, 2, 11}));
    EXPECT_EQ(state->selected_row, 0u);
    EXPECT_TRUE(search_focused());
}

// Among 12 commits, "commit 1" matches rows 0, 1 and 2 (commits 12, 11 and 10) and row 11 (commit
// 1).
TEST_F(FrameTest, SearchStepsWrapAndNoMatchesConsumeTheKeys) {
    open(12);
    frame();
    ui.type("commit 1");
    frame();
    ui.type("1");  // commit 11 and commit 1x: "commit 11" only
    frame();
    EXPECT_EQ(state->search_query, "commit 11");
    EXPECT_EQ(state->search_matches, (std::vector<uint64_t>{1}));

    // Back to "commit 1": four matches; Up from the first wraps to the last.
    ui.press(Key::backspace);
    frame();
    ASSERT_EQ(state->search_matches.size(), 4u);
    EXPECT_EQ(state->search_cursor, 0u);
    // Up from cursor 0 wraps to cursor 3, the last of the four matches, which selects row 11.
    ui.press(Key::up);
    frame();
    EXPECT_EQ(state->search_cursor, 3u);
    EXPECT_EQ(state->selected_row, 11u);
    EXPECT_EQ(state->scroll_request.mode, ScrollMode::none);  // taken by the list
    ui.press(Key::down);
    frame();
    EXPECT_EQ(state->search_cursor, 0u);
    EXPECT_EQ(state->selected_row, 0u);

    // Once the query matches nothing, Down goes to the search field: the selection stays and the
    // query keeps the typed text.
    ui.type("zzz");
    frame();
    EXPECT_TRUE(state->search_matches.empty());
    const auto selected = state->selected_row;
    ui.press(Key::down);
    frame();
    EXPECT_EQ(state->selected_row, selected);
    EXPECT_EQ(state->search_query, "commit 1zzz");
}

// Enter moves the cursor from match 0 to match 1, which is row 1 (commit 11), and focus stays in
// the search field.
TEST_F(FrameTest, EnterMovesToTheNextMatchAndKeepsTheFocus) {
    open(12);
    frame();
    ui.type("commit 1");
    frame();
    ui.press(Key::enter);
    frame();
    EXPECT_EQ(state->search_cursor, 1u);
    EXPECT_EQ(state->selected_row, 1u);
    EXPECT_TRUE(search_focused());
}

// After a new commit on top, the earlier row 1 is found at row 2 because the reload keeps the
// selection by commit id. The frame that handles the flag also clears it.
TEST_F(FrameTest, RepositoryChangeReloadsKeepingTheSelection) {
    open(3);
    frame();
    ui.press(Key::down);
    frame();
    ASSERT_EQ(state->selected_row, 1u);
    repo.commit_file("new.txt", "x", "newest");
    state->repo_changed->store(true);
    frame();
    EXPECT_FALSE(state->repo_changed->load());
    EXPECT_EQ(state->rows.size(), 4u);
    EXPECT_EQ(state->selected_row, 2u);

    // While the repository cannot be opened the view stays and the flag clears.
    std::filesystem::rename(repo.path(), repo.root() / "moved");
    state->repo_changed->store(true);
    frame();
    EXPECT_FALSE(state->repo_changed->load());
    EXPECT_EQ(state->rows.size(), 4u);
    EXPECT_EQ(state->selected_row, 2u);
    ui.press(Key::down);  // a step still moves; only the diff stays
    frame();
    EXPECT_EQ(state->selected_row, 3u);
    // Puts the repository back at its fixture path so later uses of repo.path() find it.
    std::filesystem::rename(repo.root() / "moved", repo.path());
}

TEST_F(FrameTest, DraggingTheDiffPanelStoresItsHeightDownToTheFloor) {
    open(3);
    frame();
    // The panel's upper edge lies at 800 - 300 = 500.
    ui.mouse_down(600, 501);
    frame();
    // Moving the edge up 100 points, from 501 to 401, grows the panel from 300 to 400.
    ui.move_pointer(600, 401);
    frame();
    frame();
    EXPECT_FLOAT_EQ(state->diff_panel_height, 400.0f);
    // Moving down to 795 would leave 300 - (795 - 501) = 6 points, which is below the floor, so
    // the height stops at 100.
    ui.move_pointer(600, 795);
    frame();
    frame();
    EXPECT_FLOAT_EQ(state->diff_panel_height, 100.0f);
    ui.mouse_up();
    frame();
}

// A stored context of 150 is clamped to 99. A stored panel height of 50 is kept even though
// dragging cannot go below 100. Fields left unset in StoredSettings take their defaults, such as a
// file list width of 200.
TEST(StartUp, StoredSettingsAndTheirDefaults) {
    FixtureRepo repo;
    repo.fast_linear_history(2);
    StoredSettings stored;
    stored.diff_context = 150;
    stored.diff_panel_height = 50.0f;
    auto state = build_app_state(repo.path().string(), stored);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->diff_context, 99u);
    EXPECT_FALSE(state->diff_ignore_ws);
    EXPECT_FLOAT_EQ(state->diff_panel_height, 50.0f);
    EXPECT_FLOAT_EQ(state->file_list_width, 200.0f);

    auto defaults = build_app_state(repo.path().string(), {});
    EXPECT_EQ(defaults->diff_context, 3u);
    EXPECT_FLOAT_EQ(defaults->diff_panel_height, 300.0f);
    EXPECT_FALSE(defaults->sha_copied_at.has_value());
    EXPECT_EQ(defaults->scroll_request.mode, ScrollMode::none);
    EXPECT_TRUE(defaults->search_query.empty());
}

// Start-up loads at most 200 rows. With 199 commits the history counts as fully loaded; with
// exactly 200 a full batch leaves all_rows_loaded false.
TEST(StartUp, RowLimitAndPseudoRowFirst) {
    for (int commits : {199, 200}) {
        FixtureRepo repo;
        repo.fast_linear_history(commits);
        auto state = build_app_state(repo.path().string(), {});
        EXPECT_EQ(state->rows.size(), static_cast<size_t>(commits));
        EXPECT_EQ(state->all_rows_loaded, commits == 199) << commits;
    }
    FixtureRepo repo;
    repo.fast_linear_history(2);
    // A change to a tracked file puts the working-tree pseudo row at row 0, and start-up selects
    // it.
    repo.write("history.txt", "changed\n");
    auto state = build_app_state(repo.path().string(), {});
    ASSERT_FALSE(state->rows.empty());
    EXPECT_TRUE(oid_equal(state->rows[0].id, WORKING_TREE_ID));
    ASSERT_FALSE(state->diff.lines.empty());
    EXPECT_EQ(state->diff.files.size(), 1u);  // row 0's own diff: the working tree

    // A path that does not exist under a fresh temporary directory makes start-up fail and return
    // null.
    test::TempDir gone;
    EXPECT_FALSE(build_app_state((gone.path() / "nothing").string(), {}));
}

}  // namespace
}  // namespace lorvex
