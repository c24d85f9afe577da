#pragma once

// The body of the bottom diff panel: a separator, the hover popup with the
// two diff options, the resizable file list on the right (while the diff has
// files) and the diff text filling the rest.

#include <cstdint>
#include <optional>

#include "gui/painters/painter.h"
#include "viewer/app_state.h"
#include "viewer/diff_text.h"
#include "viewer/file_list.h"

namespace lorvex {

inline constexpr float OPTIONS_BAND_TOP = 6.0f;
inline constexpr float OPTIONS_BAND_BOTTOM = 46.0f;
inline constexpr float OPTIONS_POPUP_OFFSET = 8.0f;
inline constexpr float OPTIONS_POPUP_GROW = 2.0f;
inline constexpr float OPTIONS_CHECKBOX_GAP = 12.0f;
inline constexpr float MIN_FILE_LIST_WIDTH = 140.0f;
inline constexpr float MAX_FILE_LIST_WIDTH = 400.0f;
inline constexpr float DIFF_AREA_RIGHT_MARGIN = 10.0f;
inline constexpr float FILE_LIST_DIVIDER_OFFSET = 5.0f;

inline constexpr const char* DIFF_OPTIONS_AREA_ID = "##lorvex.diff_options";
inline constexpr const char* FILE_LIST_PANEL_ID = "##lorvex.file_list_panel";
inline constexpr const char* DIFF_AREA_ID = "##lorvex.diff_area";

// Whether the options popup shows: the pointer lies in the hover band
// (between `left` and `right`, 6 to 46 below `top`, edges included) or on the
// previous popup rectangle grown by 2 on every side.
bool options_popup_wanted(std::optional<gui::Vec2> pointer, float left, float top, float right,
                          const std::optional<RectF>& previous);

// The option widgets in one row; `changed` is set when one was operated.
struct DiffOptionRefs {
    uint32_t& context;
    bool& ignore_whitespace;
    bool& changed;
};
void show_diff_options(DiffOptionRefs options);
void show_diff_options_row(DiffOptionRefs options);
// The popup with its frame at `top_left`; returns its rectangle.
RectF show_diff_options_popup(gui::Vec2 top_left, DiffOptionRefs options);

// The body of the diff panel, called by the frame update once per frame.
void show_diff_panel(AppState& state);

}  // namespace lorvex
