// What assistive technologies can do with the viewer's widgets: their
// requests arrive as input to the next frame and act as a click does, except
// on the commit list's drawn block, where an activation selects nothing.

#include "gui/accessibility/accessibility.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "gui/widgets/widgets.h"
#include "support/fixture_repo.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"
#include "viewer/viewer_fixture.h"
#include "viewer/file_list.h"

namespace lorvex {
namespace {

using gui::access::Node;
using gui::access::Request;
using gui::access::Role;
using gui::access::Snapshot;
using test::FixtureRepo;
using test::HeadlessUi;
using test::numbered_lines;

class AccessibleViewerTest : public test::ViewerTest {
protected:
    std::shared_ptr<const Snapshot> tree;

    void SetUp() override {
        gui::access::set_publisher([this](std::shared_ptr<const Snapshot> s) { tree = std::move(s); });
        repo.write("a.txt", numbered_lines("line", 30));
        repo.write("ws.txt", "x y\n");
        repo.commit("first");
        repo.write("a.txt", numbered_lines("line", 31));
        repo.write("dir/b.txt", numbered_lines("added", 60));
        repo.write("ws.txt", "x   y\n");
        repo.commit("second");
        ASSERT_NO_FATAL_FAILURE(open_state());
        ui.move_pointer(600, 200);
        frame();
        frame();
    }
    void TearDown() override { gui::access::set_publisher(nullptr); }
    const Node* find(Role role, const std::string& name) const {
        for (const Node& n : tree->nodes)
            if (n.role == role && n.name == name) return &n;
        return nullptr;
    }
    std::string gui_short_id(size_t row) const { return oid_hex(state->rows[row].id).substr(0, 7); }
    float diff_offset() const { return gui::scroll_area_state(DIFF_SCROLL_ID)->offset.y; }
};

TEST_F(AccessibleViewerTest, FileRowActionScrollsTheDiffAsAClickDoes) {
    ASSERT_NE(find(Role::list_item, "b.txt +60"), nullptr);
    const Node row = *find(Role::list_item, "b.txt +60");  // trees are replaced frame by frame
    EXPECT_EQ(row.description, "dir/b.txt");
    const float row_x = (row.x0 + row.x1) / 2, row_y = (row.y0 + row.y1) / 2;
    ASSERT_EQ(diff_offset(), 0.0f);

    gui::access::post(row.id, Request::activate);
    frame();
    frame();
    const float by_action = diff_offset();
    EXPECT_GT(by_action, 0.0f);
    // The first laid-out line of the diff is now the file's header.
    const Node* first_line = nullptr;
    for (const Node& n : tree->nodes)
        if (n.role == Role::label && n.name.rfind("diff --git", 0) == 0) first_line = first_line ? first_line : &n;
    ASSERT_NE(first_line, nullptr);
    EXPECT_EQ(first_line->name.substr(0, first_line->name.find('\n')), "diff --git a/dir/b.txt b/dir/b.txt");

    state->diff_scroll_target = 0;
    frame();
    frame();
    ASSERT_EQ(diff_offset(), 0.0f);
    ui.click(row_x, row_y);
    frame();
    frame();
    frame();
    EXPECT_EQ(diff_offset(), by_action);
}

TEST_F(AccessibleViewerTest, CheckBoxActionTogglesIgnoringWhitespaceAsAClickDoes) {
    ASSERT_EQ(find(Role::check_box, "Ignore whitespace"), nullptr);  // the popup is closed
    ui.move_pointer(600, 520);  // the band at the top of the diff panel
    frame();
    frame();
    ASSERT_NE(find(Role::check_box, "Ignore whitespace"), nullptr);
    const Node box = *find(Role::check_box, "Ignore whitespace");
    EXPECT_FALSE(box.states & gui::access::State::checked);
    const size_t files = state->diff.files.size();
    const size_t lines = state->diff.lines.size();

    gui::access::post(box.id, Request::activate);
    frame();
    EXPECT_TRUE(state->diff_ignore_ws);
    const size_t lines_ignoring = state->diff.lines.size();
    EXPECT_LT(lines_ignoring, lines);
    EXPECT_TRUE(find(Role::check_box, "Ignore whitespace")->states & gui::access::State::checked);

    // A click on the same box turns it off, and the diff is as before.
    ui.click(box.x0 + (box.y1 - box.y0) / 2, (box.y0 + box.y1) / 2);
    frame();
    frame();
    EXPECT_FALSE(state->diff_ignore_ws);
    EXPECT_EQ(state->diff.lines.size(), lines);
    EXPECT_EQ(state->diff.files.size(), files);
    gui::access::post(box.id, Request::activate);
    frame();
    EXPECT_TRUE(state->diff_ignore_ws);
    EXPECT_EQ(state->diff.lines.size(), lines_ignoring);
}

TEST_F(AccessibleViewerTest, ReadersHearTheSelectedCommitTheSearchAndTheFocus) {
    using gui::access::State;
    auto list = [&] { return find(Role::list, "Commit list"); };
    auto item = [&]() -> const Node* {
        const Node* l = list();
        if (l == nullptr) return nullptr;
        for (const Node& n : tree->nodes)
            if (n.id == l->active_child) return &n;
        return nullptr;
    };
    ASSERT_NE(item(), nullptr);
    const std::string second = "second, " + state->rows[0].author + ", " + gui_short_id(0);
    EXPECT_EQ(item()->name, second);
    EXPECT_EQ(item()->parent, static_cast<int32_t>(list() - tree->nodes.data()));
    EXPECT_TRUE(item()->states & State::selected);

    // Typing: the field takes the focus; the counter is news.
    ui.type("s");
    frame();
    const Node* field = find(Role::entry, "Search SHA, author, message...");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->states & State::focused);
    const Node* counter = find(Role::notification, "1/2");
    ASSERT_NE(counter, nullptr);
    const uint32_t counter_serial = counter->serial;
    ui.press(HeadlessUi::Key::down);
    frame();
    ASSERT_NE(find(Role::notification, "2/2"), nullptr);
    EXPECT_NE(find(Role::notification, "2/2")->serial, counter_serial);
    EXPECT_EQ(item()->name, "first, " + state->rows[1].author + ", " + gui_short_id(1));

    // Nothing matches: nothing is drawn, a reader hears it.
    ui.type("zzz");
    frame();
    EXPECT_NE(find(Role::notification, "No matches"), nullptr);
    EXPECT_EQ(state->search_matches.size(), 0u);

    // Escape: the list holds the focus, with its selected item; Down moves it.
    ui.press(HeadlessUi::Key::escape);
    frame();
    frame();
    EXPECT_FALSE(find(Role::entry, "Search SHA, author, message...")->states & State::focused);
    EXPECT_TRUE(list()->states & State::focused);
    ui.press(HeadlessUi::Key::up);
    frame();
    EXPECT_EQ(item()->name, second);
    EXPECT_TRUE(list()->states & State::focused);
}

TEST_F(AccessibleViewerTest, TabMovesTheFocusThroughTheControlsAndEnterOperatesThem) {
    using gui::access::State;
    auto focused = [&]() -> std::string {
        std::string names;
        for (const Node& n : tree->nodes)
            if ((n.states & State::focused) && n.role != Role::list_item) names += (names.empty() ? "" : ",") + n.name;
        return names;
    };
    ui.move_pointer(600, 520);  // the options popup opens
    ui.type("s");
    frame();
    frame();
    ASSERT_EQ(focused(), "Search SHA, author, message...");
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        ui.press(HeadlessUi::Key::tab);
        frame();
        frame();
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"-", "+", "Ignore whitespace", "Commit list",
                                                "Search SHA, author, message..."}));
    EXPECT_EQ(state->search_query, "s");  // Tab typed nothing
    ui.press(HeadlessUi::Key::tab, false, true);
    frame();
    frame();
    EXPECT_EQ(focused(), "Commit list");
    ui.press(HeadlessUi::Key::tab, false, true);
    frame();
    frame();
    ui.press(HeadlessUi::Key::tab, false, true);
    frame();
    frame();
    ASSERT_EQ(focused(), "+");
    const uint32_t context = state->diff_context;
    ui.press(HeadlessUi::Key::enter);
    frame();
    EXPECT_EQ(state->diff_context, context + 1);
}

TEST_F(AccessibleViewerTest, ContextLinesSetThroughTheValueApplyAsTheButtonsDo) {
    ui.move_pointer(600, 520);  // the band at the top of the diff panel
    frame();
    frame();
    ASSERT_NE(find(Role::spin_button, "Context:"), nullptr);
    const uint32_t id = find(Role::spin_button, "Context:")->id;
    const size_t lines = state->diff.lines.size();
    gui::access::post_value(id, 5.0);
    frame();
    EXPECT_EQ(state->diff_context, 5u);
    EXPECT_GT(state->diff.lines.size(), lines);  // the diff was read again with more context
    frame();
    EXPECT_EQ(find(Role::spin_button, "Context:")->value, 5.0);
}

TEST_F(AccessibleViewerTest, DrawnBlockActivationSelectsNothing) {
    ASSERT_NE(find(Role::list, "Commit list"), nullptr);
    const Node block = *find(Role::list, "Commit list");
    ui.set_clipboard("");
    const auto rows = state->rows.size();
    const std::shared_ptr<const Snapshot> before = tree;

    gui::access::post(block.id, Request::activate);
    frame();
    frame();
    EXPECT_EQ(state->selected_row, 0u);
    EXPECT_FALSE(state->sha_copied_at);
    EXPECT_EQ(state->rows.size(), rows);
    EXPECT_EQ(ui.clipboard(), "");
    EXPECT_EQ(*tree, *before);

    // Its rows are drawn, not widgets: a click with the pointer still selects one.
    ui.click(600, (block.y0 + block.y1) / 2);
    frame();
    frame();
    EXPECT_TRUE(state->sha_copied_at);
}

TEST_F(AccessibleViewerTest, ShaCopiedNoticeGoesAtTheFirstFrameAfterTwoSeconds) {
    ASSERT_EQ(find(Role::notification, "SHA copied!"), nullptr);
    ASSERT_NE(find(Role::list, "Commit list"), nullptr);
    const Node block = *find(Role::list, "Commit list");
    ui.click(600, block.y0 + 30);  // row 1
    frame();
    frame();
    ASSERT_TRUE(state->sha_copied_at);
    frame();  // the toolbar stands above the list: it shows the copy a frame later
    EXPECT_NE(find(Role::notification, "SHA copied!"), nullptr);

    // The copy moved back in time instead of waiting: shown a second after it
    // (a slow frame under a sanitizer can take a good part of a second), gone
    // at the first frame past two seconds.
    state->sha_copied_at = monotonic_seconds() - 1.0;
    frame();
    EXPECT_NE(find(Role::notification, "SHA copied!"), nullptr);
    state->sha_copied_at = monotonic_seconds() - 2.001;
    frame();
    EXPECT_EQ(find(Role::notification, "SHA copied!"), nullptr);
    EXPECT_FALSE(state->sha_copied_at);
}

}  // namespace
}  // namespace lorvex
