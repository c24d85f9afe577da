#include "viewer/diff_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/widgets/ui.h"
#include "gui/widgets/widgets.h"
#include "repository/git_handle.h"
#include "viewer/diff_text.h"
#include "viewer/file_list.h"

namespace lorvex {

bool options_popup_wanted(std::optional<gui::Vec2> pointer, float left, float top, float right,
                          const std::optional<RectF>& previous) {
    if (!pointer) return false;
    const float x = pointer->x, y = pointer->y;
    // Written so that a NaN coordinate fails every comparison.
    if (left <= x && x <= right && top + OPTIONS_BAND_TOP <= y && y <= top + OPTIONS_BAND_BOTTOM)
        return true;
    if (!previous) return false;
    const float grow = OPTIONS_POPUP_GROW;
    return previous->left - grow <= x && x <= previous->right + grow && previous->top - grow <= y &&
           y <= previous->bottom + grow;
}

void show_diff_options(DiffOptionRefs options) {
    gui::align_text_to_widgets();
    gui::plain_label("Context:");
    gui::same_line();
    if (gui::button("-")) {
        options.context = options.context > 0 ? options.context - 1 : 0;
        options.changed = true;
    }
    gui::same_line();
    // A reader may set the value itself.
    if (auto requested =
            gui::value_label(std::to_string(options.context), options.context, 0, MAX_CONTEXT_LINES, "Context:")) {
        options.context = static_cast<uint32_t>(*requested);
        options.changed = true;
    }
    gui::same_line();
    if (gui::button("+")) {
        options.context = std::min(options.context + 1, MAX_CONTEXT_LINES);
        options.changed = true;
    }
    gui::same_line(OPTIONS_CHECKBOX_GAP);
    if (gui::checkbox("Ignore whitespace", options.ignore_whitespace)) options.changed = true;
}

void show_diff_options_row(DiffOptionRefs options) { show_diff_options(options); }

RectF show_diff_options_popup(gui::Vec2 top_left, DiffOptionRefs options) {
    const gui::Rect area = gui::popup_area(DIFF_OPTIONS_AREA_ID, top_left, [&] { show_diff_options_row(options); });
    return RectF{area.min.x, area.min.y, area.max.x, area.max.y};
}

void show_diff_panel(AppState& state) {
    // 1. Separator with a little room around it.
    gui::vertical_space(3.0f);
    gui::horizontal_separator(6.0f);
    gui::vertical_space(2.0f);

    // 2-4. The options popup, over the band at the panel's top.
    const gui::Rect region = gui::content_region();
    bool changed = false;
    DiffOptionRefs options{state.diff_context, state.diff_ignore_ws, changed};
    if (options_popup_wanted(gui::pointer_position(), region.min.x, region.min.y, region.max.x,
                             state.options_popup_rect)) {
        state.options_popup_rect = show_diff_options_popup(
            {region.min.x, region.min.y + OPTIONS_POPUP_OFFSET}, options);
    } else {
        state.options_popup_rect.reset();
    }

    // 5. A changed option shows in this same frame.
    if (changed) {
        if (RepositoryPtr repo = open_repository(state.repo_path)) reload_diff(state, repo.get());
    }

    // 6-7. The file list, only while the diff has files.
    const bool has_files = !state.diff.files.empty();
    gui::PanelResponse file_list;
    if (has_files) {
        gui::ResizablePanel size;
        // A stored width that is no number opens the list at the default.
        size.default_size = std::isnan(state.file_list_width) ? DEFAULT_FILE_LIST_WIDTH : state.file_list_width;
        size.min_size = MIN_FILE_LIST_WIDTH;
        size.max_size = MAX_FILE_LIST_WIDTH;
        file_list = gui::right_side_panel(FILE_LIST_PANEL_ID, size, {0.0f, 0.0f},
                                          [&] { show_file_list(state.diff.files, state.diff_scroll_target); });
        if (file_list.edge_dragged) state.file_list_width = file_list.width();
    }

    // 8. The diff text in the rest, a margin short of the file list.
    const float reserved = has_files ? file_list.width() + DIFF_AREA_RIGHT_MARGIN : 0.0f;
    gui::remaining_area(DIFF_AREA_ID, reserved, {0.0f, 0.0f},
                        [&] { show_diff_area(state.diff.lines, state.diff_scroll_target, state.diff_text); });

    // 9. The divider in the middle of the margin, over the diff text.
    if (has_files) {
        const float x = file_list.min.x - FILE_LIST_DIVIDER_OFFSET;
        gui::region_painter()->line({x, file_list.min.y}, {x, file_list.max.y}, gui::separator_color(), 1.0f);
    }
}

}  // namespace lorvex
