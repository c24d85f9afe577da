#pragma once

// The viewer as the framework's application: start-up, the frame update and
// the save hook.

#include <memory>
#include <string>

#include "gui/shell/framework.h"
#include "viewer/app_state.h"

struct ImGuiStyle;

namespace lorvex {

inline constexpr float TOOLBAR_HEIGHT = 28.0f;
inline constexpr float MIN_DIFF_PANEL_HEIGHT = 100.0f;
// Room the diff panel always leaves above it: the commit list's margins and one row.
inline constexpr float COMMIT_LIST_MIN_HEIGHT = 36.0f;

// Fixed identities of the widgets and panels whose state the toolkit keeps.
inline constexpr const char* SEARCH_FIELD_ID = "lorvex.search_field";
inline constexpr const char* TOOLBAR_PANEL_ID = "##lorvex.toolbar_panel";
inline constexpr const char* DIFF_PANEL_ID = "##lorvex.diff_panel";

// The four settings kept between runs, read before the state exists.
struct StoredSettings {
    std::optional<uint32_t> diff_context;
    std::optional<bool> diff_ignore_ws;
    std::optional<float> diff_panel_height;
    std::optional<float> file_list_width;
};

// The dark theme: ImGui's dark colours with five entries replaced.
void apply_theme(ImGuiStyle& style);

// Builds the state from the repository at `repo_path`, or none (after the
// message on standard error) when it no longer opens.
std::unique_ptr<AppState> build_app_state(const std::string& repo_path, const StoredSettings& stored);

// The framework's start-up operation.
std::unique_ptr<gui::Application> app_new(const gui::CreationContext& context,
                                          const std::string& repo_path);

// One frame of the interface.
void app_update(AppState& state);

// Up or Down this frame: +1, -1 or 0; the counted presses are consumed.
int navigation_delta();

}  // namespace lorvex
