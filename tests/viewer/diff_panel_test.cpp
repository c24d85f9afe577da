/*
 * Tests the diff panel at the bottom of the viewer window. It covers the options popup that opens
 * over a hover band at the panel's top, the context and whitespace controls that reload the diff,
 * the file list beside the diff text and its draggable width, scrolling the text to a file's first
 * line, and colouring each line by its kind. options_popup_wanted is tested as a plain function of
 * the pointer, the band's edges and the previous popup rectangle. The other tests run full frames
 * over a two-commit fixture and read back AppState and the state each scroll area recorded.
 */
#include "viewer/diff_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "gui/text/fonts.h"
#include "gui/painters/imgui_painter.h"
#include "gui/widgets/ui.h"
#include "gui/widgets/widgets.h"
#include "repository/diff.h"
#include "repository/git_handle.h"
#include "support/fixture_repo.h"
#include "support/gui/headless_ui.h"
#include "support/gui/options_popup.h"
#include "viewer/app.h"
#include "viewer/viewer_fixture.h"
#include "viewer/file_list.h"

namespace lorvex {
namespace {

using test::FixtureRepo;
using test::HeadlessUi;
using test::numbered_lines;
using test::OptionsRow;

// The bottom panel of a 1200 x 800 window at its default height of 300: its
// content region starts at L = 4, T = 500 and ends at R = 1196.
constexpr float L = 4.0f;
constexpr float T = 500.0f;
constexpr float R = 1196.0f;

TEST(OptionsPopupWanted, BandAndGrownRectangle) {
    const RectF previous{4.0f, 508.0f, 250.0f, 540.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<gui::Vec2> pointer;
        std::optional<RectF> previous;
        bool wanted;
    };
    // The band spans y from T + 6 to T + 46 and x from L to R, edges included. An open popup's
    // rectangle, grown by 2 points on each side, also keeps it wanted: x = 2 (4 - 2) and y = 542
    // (540 + 2) count, while x = 1 does not. A NaN coordinate is never wanted.
    const Case cases[] = {
        {"no pointer", std::nullopt, previous, false},
        {"band top left corner", gui::Vec2{L, T + 6}, std::nullopt, true},
        {"band bottom right corner", gui::Vec2{R, T + 46}, std::nullopt, true},
        {"one above the band", gui::Vec2{L, T + 5}, std::nullopt, false},
        {"below the band", gui::Vec2{600, T + 47}, std::nullopt, false},
        {"left of the band", gui::Vec2{L - 1, T + 20}, std::nullopt, false},
        {"right of the band", gui::Vec2{R + 1, T + 20}, std::nullopt, false},
        {"2 left of the popup", gui::Vec2{2, 520}, previous, true},
        {"3 left of the popup", gui::Vec2{1, 520}, previous, false},
        {"2 below the popup", gui::Vec2{100, 542}, previous, true},
        {"2 right of the popup", gui::Vec2{252, 600}, previous, false},
        {"on the popup's grown corner", gui::Vec2{252, 542}, previous, true},
        {"NaN", gui::Vec2{nan, nan}, previous, false},
        {"NaN x in the band", gui::Vec2{nan, T + 20}, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(options_popup_wanted(c.pointer, L, T, R, c.previous), c.wanted) << c.name;
}

// A commit that changes a line in the middle of a.txt, adds dir/b.txt with
// 40 lines and changes only whitespace in ws.txt.
class DiffPanelTest : public test::ViewerTest {
protected:

    // The second commit touches three files, so row 0's diff lists three. open_state runs inside
    // ASSERT_NO_FATAL_FAILURE so that a failed open also stops SetUp.
    void SetUp() override {
        repo.write("a.txt", numbered_lines("line", 20));
        repo.write("ws.txt", "x y\n");
        repo.commit("first");
        repo.write("a.txt", numbered_lines("line", 20, 10));
        repo.write("dir/b.txt", numbered_lines("added", 40));
        repo.write("ws.txt", "x   y\n");
        repo.commit("second");
        ASSERT_NO_FATAL_FAILURE(open_state());
        ASSERT_EQ(state->diff.files.size(), 3u);
    }

    // Moves the pointer and lets hover and the popup's size settle.
    void settle_at(float x, float y) {
        ui.move_pointer(x, y);
        for (int i = 0; i < 3; ++i) frame();
    }
    void click(gui::Vec2 at) {
        ui.click(at.x, at.y);
        frame();  // press
        frame();  // release: the click
    }
    // Loads row 0's diff from a fresh handle with the given settings. Tests use it as the
    // reference that the panel's own diff must equal.
    DiffView diff_with(uint32_t context, bool ignore_whitespace) {
        RepositoryPtr handle = open_repository(repo.path().string());
        DiffSettings settings;
        settings.context_lines = context;
        settings.ignore_whitespace = ignore_whitespace;
        return load_diff(handle.get(), state->rows[0].id, settings);
    }
    // A diff that no reload produces, to see whether one happened.
    void mark_diff() {
        state->diff = DiffView{};
        state->diff.lines.push_back({"marker", DiffLineKind::context});
    }
    bool diff_is_marker() const {
        return state->diff.lines.size() == 1 && state->diff.lines[0].text == "marker";
    }

    // EXPECT_TRUE is used instead of ASSERT so the helper can still return a value. With no popup,
    // the row is laid out against an empty rectangle and the test fails on that expectation.
    OptionsRow options_row() const {
        EXPECT_TRUE(state->options_popup_rect);
        return test::options_row(state->options_popup_rect.value_or(RectF{}), state->diff_context);
    }
};

TEST_F(DiffPanelTest, HoverBandOpensThePopupAndTheGrownRectangleKeepsIt) {
    settle_at(600, 300);  // over the commit list
    EXPECT_FALSE(state->options_popup_rect);

    settle_at(600, T + 5);  // one point above the band
    EXPECT_FALSE(state->options_popup_rect);

    // T + 6 is the band's first row. The popup opens at the content's left edge,
    // OPTIONS_POPUP_OFFSET below T.
    settle_at(600, T + 6);
    ASSERT_TRUE(state->options_popup_rect);
    EXPECT_FLOAT_EQ(state->options_popup_rect->left, L);
    EXPECT_FLOAT_EQ(state->options_popup_rect->top, T + OPTIONS_POPUP_OFFSET);
    // The popup is wider than 100 points and ends less than 100 points below the panel's top.
    EXPECT_GT(state->options_popup_rect->right, state->options_popup_rect->left + 100);
    EXPECT_LT(state->options_popup_rect->bottom, T + 100);

    // Left of the content region, within the popup's height: 2 points keep it.
    const float y = state->options_popup_rect->top + 5;
    ui.move_pointer(L - 2, y);
    frame();
    EXPECT_TRUE(state->options_popup_rect);
    ui.move_pointer(L - 3, y);
    frame();
    EXPECT_FALSE(state->options_popup_rect);

    // The pointer leaving the window closes it too.
    settle_at(600, T + 20);
    ASSERT_TRUE(state->options_popup_rect);
    // A pointer at -FLT_MAX on both axes is how ImGui marks a pointer that is not over the window.
    ui.move_pointer(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
    frame();
    EXPECT_FALSE(state->options_popup_rect);
}

TEST_F(DiffPanelTest, ContextButtonsClampAndReloadTheDiffAtOnce) {
    settle_at(600, T + 20);
    // Plus raises the context from the default 3 to 4.
    click(options_row().plus);
    EXPECT_EQ(state->diff_context, 4u);
    EXPECT_EQ(state->diff.lines, diff_with(4, false).lines);  // in the frame of the click
    EXPECT_NE(state->diff.lines, diff_with(3, false).lines);

    click(options_row().minus);
    click(options_row().minus);
    EXPECT_EQ(state->diff_context, 2u);
    EXPECT_EQ(state->diff.lines, diff_with(2, false).lines);

    // At the limits the value stays and the diff is still reloaded.
    state->diff_context = 0;
    // The marker shows that a click at a limit still reloads, even though the value does not
    // change.
    mark_diff();
    click(options_row().minus);
    EXPECT_EQ(state->diff_context, 0u);
    EXPECT_EQ(state->diff.lines, diff_with(0, false).lines);

    state->diff_context = 99;
    // A frame with 99 lets options_popup_rect take its size for that value before options_row
    // derives the button positions from it.
    frame();
    mark_diff();
    click(options_row().plus);
    EXPECT_EQ(state->diff_context, 99u);
    EXPECT_EQ(state->diff.lines, diff_with(99, false).lines);
}

TEST_F(DiffPanelTest, CheckboxTogglesIgnoringWhitespace) {
    // The whitespace-only change in ws.txt makes the two settings produce different diffs, so a
    // toggle can be seen.
    ASSERT_NE(diff_with(3, true).lines, diff_with(3, false).lines);
    settle_at(600, T + 20);
    click(options_row().checkbox);
    EXPECT_TRUE(state->diff_ignore_ws);
    EXPECT_EQ(state->diff.lines, diff_with(3, true).lines);
    EXPECT_EQ(state->diff.files, diff_with(3, true).files);
    click(options_row().checkbox);
    EXPECT_FALSE(state->diff_ignore_ws);
    EXPECT_EQ(state->diff.lines, diff_with(3, false).lines);
}

TEST_F(DiffPanelTest, OptionChangeWithoutRepositoryKeepsTheShownDiff) {
    settle_at(600, T + 20);
    mark_diff();
    // With the repository moved away the reload cannot open it: the context still becomes 4, but
    // the marker diff stays on screen.
    std::filesystem::rename(repo.path(), repo.root() / "moved");
    click(options_row().plus);
    EXPECT_EQ(state->diff_context, 4u);
    EXPECT_TRUE(diff_is_marker());
    std::filesystem::rename(repo.root() / "moved", repo.path());
}

TEST_F(DiffPanelTest, FileListOnlyWithFilesAndTheDiffAreaBesideIt) {
    settle_at(600, 300);
    auto list = gui::scroll_area_state(FILE_LIST_SCROLL_ID);
    auto text = gui::scroll_area_state(DIFF_SCROLL_ID);
    ASSERT_TRUE(list);
    ASSERT_TRUE(text);
    EXPECT_FLOAT_EQ(list->rect.max.x, R);
    EXPECT_FLOAT_EQ(list->rect.min.x, R - DEFAULT_FILE_LIST_WIDTH);
    // The diff text runs from L to the list's left edge, minus DIFF_AREA_RIGHT_MARGIN.
    EXPECT_FLOAT_EQ(text->rect.min.x, L);
    EXPECT_FLOAT_EQ(text->rect.max.x, list->rect.min.x - DIFF_AREA_RIGHT_MARGIN);

    // An empty commit: no files, no list, no margin.
    repo.commit("empty");
    state->repo_changed->store(true);
    frame();
    ASSERT_EQ(state->rows.size(), 3u);
    ASSERT_EQ(state->selected_row, 1u);  // the same commit, one row lower
    ui.press(HeadlessUi::Key::up);
    frame();
    ASSERT_TRUE(state->diff.files.empty());
    EXPECT_FALSE(gui::scroll_area_state(FILE_LIST_SCROLL_ID));
    text = gui::scroll_area_state(DIFF_SCROLL_ID);
    ASSERT_TRUE(text);
    // Without a file list, the text reaches the content region's right edge.
    EXPECT_FLOAT_EQ(text->rect.max.x, R);
}

TEST_F(DiffPanelTest, DraggingTheFileListStopsAtItsLimits) {
    settle_at(600, 300);
    const float edge = R - DEFAULT_FILE_LIST_WIDTH;
    ui.mouse_down(edge, 700);
    frame();
    // Dragging the edge 50 points left widens the list from its default of 200 to 250.
    ui.move_pointer(edge - 50, 700);
    frame();
    frame();
    EXPECT_FLOAT_EQ(state->file_list_width, 250.0f);
    ui.move_pointer(100, 700);  // far beyond 400
    frame();
    frame();
    EXPECT_FLOAT_EQ(state->file_list_width, MAX_FILE_LIST_WIDTH);
    ui.move_pointer(1190, 700);  // below 140
    frame();
    frame();
    EXPECT_FLOAT_EQ(state->file_list_width, MIN_FILE_LIST_WIDTH);
    ui.mouse_up();
    frame();
    auto list = gui::scroll_area_state(FILE_LIST_SCROLL_ID);
    ASSERT_TRUE(list);
    // After the release, the drawn list keeps the clamped width.
    EXPECT_FLOAT_EQ(list->rect.width(), MIN_FILE_LIST_WIDTH);
}

TEST(DiffPanelWidth, StoredWidthOutsideTheLimitsIsBroughtIntoRange) {
    FixtureRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    HeadlessUi ui;
    StoredSettings stored;
    // 50 is below the minimum. Only the drawn list is clamped to it, not the stored value.
    stored.file_list_width = 50.0f;
    auto state = build_app_state(repo.path().string(), stored);
    ASSERT_TRUE(state);
    ui.frame([&] { app_update(*state); });
    auto list = gui::scroll_area_state(FILE_LIST_SCROLL_ID);
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(list->rect.width(), MIN_FILE_LIST_WIDTH);
    EXPECT_FLOAT_EQ(state->file_list_width, 50.0f);  // until the user drags the edge
}

// The top of line k in the diff text: every line above it one label high,
// unwrapped, with the item spacing between labels.
float line_top(const std::vector<DiffLine>& lines, uint64_t k) {
    const float line_height = gui::font(gui::FontFamily::monospace, DIFF_FONT_SIZE)->FontSize;
    float top = 0;
    for (uint64_t j = 0; j < k; ++j) {
        // A text holding n newlines is drawn as n + 1 rows.
        const auto rows = static_cast<float>(std::count(lines[j].text.begin(), lines[j].text.end(), '\n') + 1);
        top += rows * line_height + ImGui::GetStyle().ItemSpacing.y;
    }
    return top;
}

TEST_F(DiffPanelTest, ClickOnAFileRowScrollsTheDiffToItsFirstLine) {
    settle_at(600, 300);
    auto list = gui::scroll_area_state(FILE_LIST_SCROLL_ID);
    ASSERT_TRUE(list);
    const FileEntry b = state->diff.files[1];
    ASSERT_EQ(b.path, "dir/b.txt");
    // Row 1 of the file list begins one row height plus one item spacing below the list's top;
    // adding 9 puts the click inside that row.
    const float row_y = list->rect.min.y + 1 * (FILE_ROW_HEIGHT + ImGui::GetStyle().ItemSpacing.y) + 9;
    const gui::Vec2 row{list->rect.min.x + 40, row_y};

    click(row);
    EXPECT_FALSE(state->diff_scroll_target);  // taken by the diff text in the frame of the click
    // The scroll offset is read one frame after the click that set the target.
    frame();
    auto text = gui::scroll_area_state(DIFF_SCROLL_ID);
    ASSERT_TRUE(text);
    const float expected = line_top(state->diff.lines, b.first_line);
    EXPECT_GT(expected, 0.0f);
    EXPECT_NEAR(text->offset.y, expected, 1.0f);
    EXPECT_EQ(text->offset.x, 0.0f);

    // Scrolled away by the user, the same row brings it back.
    ui.move_pointer(300, 700);
    // Three wheel steps up over the diff text move the offset above the target.
    ui.scroll_wheel(3);
    frame();
    frame();
    ASSERT_LT(gui::scroll_area_state(DIFF_SCROLL_ID)->offset.y, expected - 1);
    click(row);
    frame();
    EXPECT_NEAR(gui::scroll_area_state(DIFF_SCROLL_ID)->offset.y, expected, 1.0f);

    // The first file's patch does not start at line 0; a target of 0 goes to the top.
    state->diff_scroll_target = 0;
    frame();
    frame();
    EXPECT_EQ(gui::scroll_area_state(DIFF_SCROLL_ID)->offset.y, 0.0f);
}

TEST_F(DiffPanelTest, TargetsThatNameNoLineAreDropped) {
    settle_at(600, 300);
    // A target equal to the line count names no line, so it is dropped and the text stays at the
    // top.
    state->diff_scroll_target = state->diff.lines.size();
    frame();
    frame();
    EXPECT_FALSE(state->diff_scroll_target);
    EXPECT_EQ(gui::scroll_area_state(DIFF_SCROLL_ID)->offset.y, 0.0f);

    // With an empty diff, even a target of 0 names no line and is dropped.
    state->diff = DiffView{};
    state->diff_scroll_target = 0;
    frame();
    EXPECT_FALSE(state->diff_scroll_target);
}

TEST_F(DiffPanelTest, DiffTextIsColouredByLineKind) {
    // The colour of each kind is pinned by DiffLineColors.OnePerKind; here each
    // line must be drawn in its kind's colour and no other.
    state->diff = DiffView{};
    // One line for each of the eight kinds, each in a separate label.
    for (int kind = 0; kind < 8; ++kind)
        state->diff.lines.push_back({"kind " + std::to_string(kind) + " text", static_cast<DiffLineKind>(kind)});
    settle_at(600, 300);
    auto text = gui::scroll_area_state(DIFF_SCROLL_ID);
    ASSERT_TRUE(text);

    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    const float line_height = gui::font(gui::FontFamily::monospace, DIFF_FONT_SIZE)->FontSize;
    for (int kind = 0; kind < 8; ++kind) {
        const float top = text->rect.min.y + line_top(state->diff.lines, static_cast<uint64_t>(kind));
        const ImU32 wanted = gui::to_imgui(diff_line_color(static_cast<DiffLineKind>(kind)));
        int matching = 0, other = 0;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
                // Only vertices in the first 300 points of the text are counted, and only those
                // inside the line's band with half a point trimmed at its top and bottom, so edges
                // shared with neighbouring lines are not counted.
                if (v.pos.x < text->rect.min.x || v.pos.x > text->rect.min.x + 300) continue;
                if (v.pos.y < top + 0.5f || v.pos.y > top + line_height - 0.5f) continue;
                (v.col == wanted ? matching : other) += 1;
            }
        }
        EXPECT_GT(matching, 0) << "kind " << kind;
        EXPECT_EQ(other, 0) << "kind " << kind;
    }
}

}  // namespace
}  // namespace lorvex
