#pragma once

// The four values the viewer keeps between runs.

#include "platform/settings_store.h"
#include "viewer/app_state.h"

namespace lorvex {

inline constexpr double AUTO_SAVE_INTERVAL = 30.0;  // seconds

inline constexpr const char* KEY_DIFF_PANEL_HEIGHT = "diff_panel_height";
inline constexpr const char* KEY_FILE_LIST_WIDTH = "file_list_width";
inline constexpr const char* KEY_DIFF_CONTEXT = "diff_context";
inline constexpr const char* KEY_DIFF_IGNORE_WS = "diff_ignore_ws";

struct StoredSettings;

// Reads the four values in start-up order; a missing or unreadable one is none.
StoredSettings read_stored_settings(const SettingsStore& store);

// The save hook: puts the four current values into the store.
void app_save(const AppState& state, SettingsStore& store);

}  // namespace lorvex
