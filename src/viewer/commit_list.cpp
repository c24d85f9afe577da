/*
 * Draws the commit list as a virtual list. Only the rows in view are laid out, and spacers stand
 * for the rows above and below, so the scroll range matches the full list. One invisible button
 * covers the drawn rows and turns a click into a copy of the row's id, a re-read of the commits
 * and diff, and a centring scroll. show_commit_list takes the pending scroll request once per
 * frame. paint_commit_rows then draws the rows, carries out the request and loads more rows once
 * the view nears the end.
 */
#include "viewer/commit_list.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "gui/shell/clipboard.h"
#include "gui/painters/imgui_painter.h"
#include "gui/widgets/ui.h"
#include "gui/widgets/widgets.h"
#include "repository/commits.h"
#include "repository/git_handle.h"
#include "repository/lanes.h"
#include "viewer/row_painting.h"

namespace lorvex {

namespace {

// Values read once before the child window opens; they keep the frame's starting counts even if a
// click re-reads the rows during painting.
struct FrameValues {
    uint64_t row_count = 0;
    float graph_width = 0;
    float available_height = 0;
    ScrollRequest scroll;
};

// The id goes to the clipboard, and to the primary selection where a client exists, before the
// repository is opened, so the copy happens even when it no longer opens.
void handle_click(AppState& state, uint64_t row) {
    const std::string text = oid_hex(state.rows[row].id);
    ImGui::SetClipboardText(text.c_str());
    if (auto client = gui::make_clipboard_client()) client->set_primary_selection(text);
    state.sha_copied_at = monotonic_seconds();

    RepositoryPtr repo = open_repository(state.repo_path);
    if (!repo) return;
    const git_oid id = state.rows[row].id;
    // The rows are re-read with the clicked id as the one to select, since its index may move in
    // the new read.
    reload_commits(state, repo.get(), id);
    reload_diff(state, repo.get());
    if (state.selected_row) state.scroll_request = {*state.selected_row, ScrollMode::center};
}

void load_more_rows(AppState& state) {
    RepositoryPtr repo = open_repository(state.repo_path);
    if (!repo) return;
    const uint64_t held = state.rows.size();
    load_commits_into(repo.get(), held + LOAD_MORE_ROWS, state.rows);
    // Here the end is marked when nothing new arrives: with 700 held and 1200 asked for, still
    // having 700 sets the flag.
    state.all_rows_loaded = state.rows.size() <= held;
    state.graph.update(state.rows);
}

// Scrolls the list so that [top, bottom] (screen coordinates) shows: its
// middle at the middle of the view, or by the least movement.
void scroll_to(float top, float bottom, ScrollMode mode) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float view_top = window->InnerRect.Min.y;
    const float view_height = window->InnerRect.GetHeight();
    const float scroll = window->Scroll.y;
    float wanted = scroll;
    if (mode == ScrollMode::center) {
        // Centre mode shifts the scroll by the distance between the two middles: a view starting
        // at 100 with height 400, and a row from 500 to 520, gives scroll + 210.
        wanted = scroll + ((top + bottom) / 2 - (view_top + view_height / 2));
    } else if (top < view_top) {
        wanted = scroll - (view_top - top);
    } else if (bottom > view_top + view_height) {
        wanted = scroll + (bottom - (view_top + view_height));
    }
    // The target is clamped at zero, and the toolkit is told only when the scroll changes.
    if (wanted != scroll) ImGui::SetScrollY(std::max(0.0f, wanted));
}

void paint_commit_rows(AppState& state, const FrameValues& frame) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float content_top = ImGui::GetCursorScreenPos().y;
    const float clip_top = window->ClipRect.Min.y;
    const VisibleRange range = visible_range(clip_top, content_top, frame.available_height, frame.row_count);

    // The spacer puts the cursor at the first drawn row's top, so row i sits (i - first) row
    // heights below the block's top.
    if (range.first > 0) ImGui::Dummy(ImVec2(0, static_cast<float>(range.first) * ROW_HEIGHT));

    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const uint64_t drawn = range.end > range.first ? range.end - range.first : 0;
    const ImVec2 block_min = ImGui::GetCursorScreenPos();
    const float block_height = static_cast<float>(drawn) * ROW_HEIGHT;
    bool clicked = false, hovered = false;
    if (drawn > 0) {
        // One button covers all drawn rows; the row under a click is worked out from the pointer
        // position further down.
        clicked = ImGui::InvisibleButton("##rows", ImVec2(width, block_height));
        hovered = ImGui::IsItemHovered();
        const ImGuiID id = ImGui::GetItemID();
        // The block takes keyboard focus when a focus request for the list is pending or the focus
        // ring reaches it.
        if (gui::take_focus_request(gui::fixed_id(COMMIT_LIST_FOCUS_ID)) ||
            gui::join_focus_ring(id, ImGui::GetFocusID() == id))
            gui::focus_last_item();
    } else {
        ImGui::Dummy(ImVec2(width, 0));
    }
    const gui::Rect block{{block_min.x, block_min.y}, {block_min.x + width, block_min.y + block_height}};
    // Assistive technologies see the block as one list; their activation
    // has no pointer position, so it selects no row. The selected row is
    // its one item, so that readers can tell which commit is selected.
    std::optional<gui::DrawnItem> current;
    if (state.selected_row && *state.selected_row < state.rows.size()) {
        const uint64_t row = *state.selected_row;
        const CommitRow& selected = state.rows[row];
        current = gui::DrawnItem{};
        // The key comes from the commit id, not the row index, so it follows the commit when rows
        // shift; a position is given only when the row is among those drawn.
        current->key = static_cast<unsigned int>(std::hash<std::string>{}(oid_hex(selected.id)));
        current->name = selected_row_announcement(selected);
        if (row >= range.first && row < range.end) {
            current->top = block.min.y + static_cast<float>(row - range.first) * ROW_HEIGHT;
            current->bottom = current->top + ROW_HEIGHT;
        }
    }
    gui::describe_drawn_block(ImGui::GetID("##rows"), "Commit list", current);

    // A click re-reads the rows before they are drawn; the range stays.
    if (clicked && ImGui::IsMouseDragPastThreshold(0) == false) {
        const float pointer_y = ImGui::GetIO().MouseClickedPos[0].y;
        const uint64_t row =
            range.first + static_cast<uint64_t>(std::floor(std::max(0.0f, (pointer_y - block.min.y) / ROW_HEIGHT)));
        // Bounded by both counts, since the frame's count was read before this frame's click.
        if (row < frame.row_count && row < state.rows.size()) handle_click(state, row);
    }

    const gui::Rect clip{{window->ClipRect.Min.x, window->ClipRect.Min.y},
                         {window->ClipRect.Max.x, window->ClipRect.Max.y}};
    // Painting is clipped to the part of the block inside the window's clip rectangle.
    gui::ImGuiPainter painter(ImGui::GetWindowDrawList(), gui::intersect(block, clip));
    RowPaintContext context;
    context.rows = state.rows;
    // Only the drawn rows' edges are materialised, and the row above them,
    // whose lower ends tell whether a dot's lane comes from above.
    const uint64_t graph_first = range.first > 0 ? range.first - 1 : 0;
    const std::vector<GraphRow> drawn_graph = state.graph.range(graph_first, range.end);
    context.graph = drawn_graph;
    context.graph_first = graph_first;
    context.selected_row = state.selected_row;
    context.search_matches = state.search_matches;
    context.highlighted_rows = &state.highlighted_rows;
    context.block_hovered = hovered;
    if (ImGui::IsMousePosValid()) context.pointer = gui::from_imvec(ImGui::GetIO().MousePos);
    // Bounded by the current rows and graph too, since a click this frame may have re-read them.
    for (uint64_t i = range.first; i < range.end && i < state.rows.size() && i < state.graph.size(); ++i) {
        RowBand band{block.min.x, block.max.x, block.min.y + static_cast<float>(i - range.first) * ROW_HEIGHT};
        paint_commit_row(painter, i, band, frame.graph_width, context);
    }

    if (frame.scroll.mode != ScrollMode::none) {
        // The target's top is placed as if every row were laid out: with first 40 and target 10,
        // it lies 30 rows above the block.
        const float top = block.min.y - static_cast<float>(range.first) * ROW_HEIGHT +
                          static_cast<float>(frame.scroll.row) * ROW_HEIGHT;
        scroll_to(top, top + ROW_HEIGHT, frame.scroll.mode);
    }

    // The trailing spacer makes the content as tall as all rows, or the view if that is taller:
    // 1000 rows drawn up to 60 leave 940 rows of space.
    const float below = std::max(frame.available_height, static_cast<float>(frame.row_count) * ROW_HEIGHT) -
                        static_cast<float>(range.end) * ROW_HEIGHT;
    if (below > 0) ImGui::Dummy(ImVec2(0, below));

    // Loading starts when the drawn range ends within 50 rows of the loaded count, for example at
    // end 150 of 200; the new rows are drawn from the next frame.
    if (range.end + LOAD_MORE_THRESHOLD >= frame.row_count && !state.all_rows_loaded) load_more_rows(state);
}

float width_of_lanes(uint64_t lanes) {
    // Graphs wider than 20 lanes get no more room than 20.
    return static_cast<float>(std::min(lanes, MAX_GRAPH_LANES)) * LANE_WIDTH + GRAPH_PADDING;
}

}  // namespace

std::string selected_row_announcement(const CommitRow& row) {
    std::string text = row.summary;
    if (!row.author.empty()) text += ", " + row.author;
    // The summary, then the author when there is one, then the first 7 digits of the id.
    return text + ", " + oid_hex(row.id).substr(0, 7);
}

float graph_column_width(const GraphLayout& graph) {
    return width_of_lanes(graph.empty() ? 1 : graph.max_lane_count());
}

VisibleRange visible_range(float clip_top, float content_top, float available_height, uint64_t row_count) {
    VisibleRange range;
    // Scrolled 3.5 rows down with 10.2 rows of height: first is 3, 11 rows fit, and end is 16 with
    // the 2 overscan rows, capped at the row count; a clip above the content clamps first to 0.
    const double first = std::floor((clip_top - content_top) / ROW_HEIGHT);
    range.first = first > 0 ? static_cast<uint64_t>(first) : 0;
    const double count = std::ceil(available_height / ROW_HEIGHT);
    const uint64_t rows = count > 0 ? static_cast<uint64_t>(count) : 0;
    range.end = std::min(range.first + rows + OVERSCAN_ROWS, row_count);
    return range;
}

void show_commit_list(AppState& state) {
    FrameValues frame;
    frame.row_count = state.rows.size();
    frame.graph_width = graph_column_width(state.graph);
    frame.available_height = ImGui::GetContentRegionAvail().y;
    frame.scroll = state.scroll_request;
    // The request is cleared as it is taken, so each request scrolls only once.
    state.scroll_request.mode = ScrollMode::none;

    // Rows sit edge to edge: positions, clicks and scroll targets follow
    // from the block's top alone.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    // Zero padding places the block's top at the child's content top.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##commit_list", ImVec2(0, 0), false, ImGuiWindowFlags_None);
    paint_commit_rows(state, frame);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
}

}  // namespace lorvex
