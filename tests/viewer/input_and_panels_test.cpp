// Input as the window system delivers it, in batches, through the input
// queue and the frame pacing; and the panel edges at the window's limits.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/widgets/ui.h"
#include "gui/widgets/widgets.h"
#include "support/fixture_repo.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"
#include "viewer/viewer_fixture.h"
#include "viewer/file_list.h"

namespace lorvex {
namespace {

using test::FixtureRepo;
using test::HeadlessUi;
using Key = HeadlessUi::Key;
using Event = gui::InputEvent;

class BatchTest : public test::ViewerTest {
protected:
    void open(int commits) {
        repo.fast_linear_history(commits);
        ASSERT_NO_FATAL_FAILURE(open_state());
        settle();
    }
    // Frames as the loop draws them, until it would rest.
    void settle() {
        const int ran = ui.run_until_idle([&] { app_update(*state); });
        ASSERT_LT(ran, 300) << "the frames never came to rest";
        ASSERT_FALSE(ui.input_pending());
    }
    void deliver(std::vector<Event> batch) {
        ui.deliver(std::move(batch));
        settle();
    }
    std::vector<Event> tap(Key key) { return {ui.key_event(key, true), ui.key_event(key, false)}; }
    std::vector<Event> chord(Key key) {  // Ctrl+key
        return {ui.key_event(Key::ctrl, true), ui.key_event(key, true), ui.key_event(key, false),
                ui.key_event(Key::ctrl, false)};
    }
    bool search_focused() { return gui::has_focus(gui::fixed_id(SEARCH_FIELD_ID)); }
};

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Event> typed(const std::string& text) {
    std::vector<Event> events;
    for (char c : text) events.push_back(HeadlessUi::text_event(std::string(1, c)));
    return events;
}

TEST_F(BatchTest, ThirtyBackSpacesInOneBatchRemoveThirtyCharacters) {
    open(3);
    deliver(typed("zyxwvutsrqponmlkjihgfedcba0123456789ABCD"));
    ASSERT_EQ(state->search_query, "zyxwvutsrqponmlkjihgfedcba0123456789ABCD");
    std::vector<Event> batch;
    for (int i = 0; i < 30; ++i) batch = batch + tap(Key::backspace);
    deliver(batch);
    EXPECT_EQ(state->search_query, "zyxwvutsrq");
}

TEST_F(BatchTest, EditsInOneBatchKeepTheirOrder) {
    open(3);
    // Text, editing keys and shortcuts, all in one batch: each applies to
    // the text that the events before it left.
    deliver(typed("abc def") + tap(Key::home) + typed("X") + tap(Key::end) + typed("Y") +
            std::vector<Event>{ui.key_event(Key::ctrl, true)} + tap(Key::left) +
            std::vector<Event>{ui.key_event(Key::ctrl, false)} + typed("Z") + tap(Key::backspace) +
            tap(Key::backspace) + typed("-"));
    EXPECT_EQ(state->search_query, "Xabc-defY");

    deliver(chord(Key::a) + chord(Key::c));
    EXPECT_EQ(ui.clipboard(), "Xabc-defY");
    deliver(chord(Key::a) + chord(Key::x));
    EXPECT_EQ(state->search_query, "");
    EXPECT_EQ(ui.clipboard(), "Xabc-defY");
    deliver(chord(Key::v) + chord(Key::v));
    EXPECT_EQ(state->search_query, "Xabc-defYXabc-defY");
}

TEST_F(BatchTest, CtrlAThenTypingReplacesTheText) {
    open(12);
    deliver(typed("commit 11"));
    ASSERT_EQ(state->search_matches.size(), 1u);
    deliver(chord(Key::a) + typed("commit 1"));
    EXPECT_EQ(state->search_query, "commit 1");
    EXPECT_EQ(state->search_matches.size(), 4u);
}

TEST_F(BatchTest, EscapeLetsGoOfTheFieldAndKeepsTheQueryAndTheSelection) {
    open(12);
    deliver(typed("commit 1") + tap(Key::down));
    ASSERT_EQ(state->search_query, "commit 1");
    ASSERT_EQ(state->search_cursor, 1u);
    ASSERT_EQ(state->selected_row, 1u);
    ASSERT_TRUE(search_focused());

    // No edit, no new search: the cursor and the selection stay.
    deliver(tap(Key::escape));
    EXPECT_EQ(state->search_query, "commit 1");
    EXPECT_EQ(state->search_matches.size(), 4u);
    EXPECT_EQ(state->search_cursor, 1u);
    EXPECT_EQ(state->selected_row, 1u);
    EXPECT_FALSE(search_focused());

    // Typing takes the focus back; what was typed before Escape still counts.
    deliver(typed("2") + tap(Key::escape));
    EXPECT_EQ(state->search_query, "commit 12");
    EXPECT_EQ(state->selected_row, 0u);
    EXPECT_FALSE(search_focused());
    // Without the focus, Down steps the list.
    deliver(tap(Key::down));
    EXPECT_EQ(state->selected_row, 1u);
    EXPECT_EQ(state->search_query, "commit 12");
}

TEST_F(BatchTest, AQuickClickShowsTheRowsDiffAndCentresItWithoutFurtherInput) {
    open(60);
    // Rows start at y = 36 in the commit list, 20 points each.
    const float y = 36.0f + 20.0f * 20 + 10.0f;
    deliver({HeadlessUi::pointer_event(600, y), HeadlessUi::button_event(600, y, true),
             HeadlessUi::button_event(600, y, false)});
    ASSERT_EQ(state->selected_row, 20u);
    ASSERT_FALSE(state->diff.lines.empty());
    EXPECT_NE(state->diff.lines[0].text.find(oid_hex(state->rows[20].id)), std::string::npos);
    EXPECT_EQ(state->scroll_request.mode, ScrollMode::none);

    // The list shows the row in its middle.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* list = nullptr;
    for (const ImGuiWindow* w : g.Windows)
        if (std::string(w->Name).find("##commit_list") != std::string::npos) list = w;
    ASSERT_NE(list, nullptr);
    const float row_middle = list->Pos.y - list->Scroll.y + 20.0f * 20 + 10.0f;
    EXPECT_NEAR(row_middle, list->Pos.y + list->Size.y / 2, 1.0f);
}

// The diff panel's window as placed in the last frame.
const ImGuiWindow* diff_panel_window() { return ImGui::FindWindowByName(DIFF_PANEL_ID); }

TEST_F(BatchTest, DragReleasedInTheNextFrameStoresTheShownHeight) {
    open(3);
    // The panel's upper edge lies at 800 - 300 = 500; the pointer moves 100
    // up while held and is released in the frame after.
    ui.mouse_down(600, 501);
    ui.frame([&] { app_update(*state); });
    ui.move_pointer(600, 401);
    ui.frame([&] { app_update(*state); });
    ui.mouse_up();
    ui.frame([&] { app_update(*state); });
    ui.frame([&] { app_update(*state); });
    EXPECT_FLOAT_EQ(diff_panel_window()->Size.y, 400.0f);
    EXPECT_FLOAT_EQ(state->diff_panel_height, 400.0f);

    // Moved and released in one batch: the release point counts.
    deliver({HeadlessUi::pointer_event(600, 401), HeadlessUi::button_event(600, 401, true)});
    deliver({HeadlessUi::pointer_event(600, 451), HeadlessUi::button_event(600, 451, false)});
    EXPECT_FLOAT_EQ(diff_panel_window()->Size.y, 350.0f);
    EXPECT_FLOAT_EQ(state->diff_panel_height, 350.0f);
}

TEST(StoredPanelHeight, OutOfRangeOrNoNumberIsHeldToTheWindow) {
    FixtureRepo repo;
    repo.fast_linear_history(3);
    const float cases[] = {1e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           -1.0f, -std::numeric_limits<float>::infinity(), 0.0f};
    for (float stored : cases) {
        SCOPED_TRACE(stored);
        HeadlessUi ui(1200, 800);
        StoredSettings settings;
        settings.diff_panel_height = stored;
        auto state = test::open_app_state(repo.path().string(), settings);
        ASSERT_TRUE(state);
        auto frame = [&] { ui.frame([&] { app_update(*state); }); };
        frame();
        frame();
        const ImGuiWindow* panel = diff_panel_window();
        ASSERT_NE(panel, nullptr);
        // Below the toolbar, leaving the commit list its margins and a row.
        const float top = panel->Pos.y;
        EXPECT_GE(top, TOOLBAR_HEIGHT + COMMIT_LIST_MIN_HEIGHT);
        EXPECT_FLOAT_EQ(top + panel->Size.y, 800.0f);
        // Too small to show, it opens at the least height instead.
        if (stored < 1.0f) {
            EXPECT_FLOAT_EQ(panel->Size.y, MIN_DIFF_PANEL_HEIGHT);
        }
        // The settings keep what was stored until the user drags.
        EXPECT_EQ(std::isnan(state->diff_panel_height), std::isnan(stored));
        if (!std::isnan(stored)) {
            EXPECT_EQ(state->diff_panel_height, stored);
        }

        // The edge follows the pointer from the first point of the drag.
        // (Upward from the least height.)
        const float step = stored < 1.0f ? -50.0f : 50.0f;
        ui.mouse_down(600, top + 1);
        frame();
        ui.move_pointer(600, top + 1 + step);
        frame();
        EXPECT_FLOAT_EQ(diff_panel_window()->Pos.y, top + step);
        EXPECT_FLOAT_EQ(state->diff_panel_height, 800.0f - (top + step));
        ui.mouse_up();
        frame();
    }
}

TEST(NarrowWindow, TheDiffAreaStaysLeftOfTheFileList) {
    FixtureRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.commit_file("a.txt", "a\nb\n", "second");
    // Room for the narrowest file list (140) and a little diff beside it.
    HeadlessUi ui(300, 800);
    auto state = test::open_app_state(repo.path().string());
    ASSERT_TRUE(state);
    ui.frame([&] { app_update(*state); });
    ui.frame([&] { app_update(*state); });
    ASSERT_FALSE(state->diff.files.empty());
    auto list = gui::scroll_area_state(FILE_LIST_SCROLL_ID);
    ASSERT_TRUE(list);
    auto text = gui::scroll_area_state(DIFF_SCROLL_ID);
    ASSERT_TRUE(text);
    EXPECT_LE(text->rect.max.x, list->rect.min.x);
}

}  // namespace
}  // namespace lorvex
