/*
 * Moves the four persisted viewer values between the settings store and the application.
 * read_stored_settings fills a StoredSettings from the store at start-up, reading one typed value
 * per key. app_save writes the current AppState fields back under the same keys, so each key must
 * be read and written with the same type.
 */
#include "viewer/settings.h"

#include "viewer/app.h"

namespace lorvex {

StoredSettings read_stored_settings(const SettingsStore& store) {
    StoredSettings stored;
    stored.diff_context = store.get_setting<uint32_t>(KEY_DIFF_CONTEXT);
    stored.diff_ignore_ws = store.get_setting<bool>(KEY_DIFF_IGNORE_WS);
    stored.diff_panel_height = store.get_setting<float>(KEY_DIFF_PANEL_HEIGHT);
    stored.file_list_width = store.get_setting<float>(KEY_FILE_LIST_WIDTH);
    return stored;
}

void app_save(const AppState& state, SettingsStore& store) {
    store.set_setting(KEY_DIFF_PANEL_HEIGHT, state.diff_panel_height);
    store.set_setting(KEY_FILE_LIST_WIDTH, state.file_list_width);
    store.set_setting(KEY_DIFF_CONTEXT, state.diff_context);
    store.set_setting(KEY_DIFF_IGNORE_WS, state.diff_ignore_ws);
}

}  // namespace lorvex
