/*
 * Checks that stored settings reach the app state at start-up and go back to the store on save,
 * where the store is marked changed only when a saved string differs from the one it already
 * holds.
 */
#include "viewer/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fixture_repo.h"
#include "viewer/app.h"

namespace lorvex {
namespace {

// A store on a settings file holding `diff_context` as given.
std::unique_ptr<SettingsStore> store_with(const test::TempDir& dir, const std::string& context) {
    const auto path = dir.path() / "settings";
    // Values are quoted strings, so diff_context arrives as whatever text the case gives.
    std::ofstream(path) << "{\n    \"diff_context\": \"" << context
                        << "\",\n    \"diff_ignore_ws\": \"true\",\n    \"file_list_width\": \"250\",\n}";
    return std::make_unique<SettingsStore>(path);
}

TEST(StoredSettings, StartUpClampsOrFallsBack) {
    test::FixtureRepo repo;
    repo.fast_linear_history(1);
    struct Case {
        const char* stored;
        uint32_t used;
    };
    // 150 is clamped to 99, while a negative, fractional or non-numeric value falls back to 3.
    const Case cases[] = {{"150", 99}, {"0", 0}, {"7", 7}, {"-1", 3}, {"2.5", 3}, {"many", 3}};
    for (const Case& c : cases) {
        test::TempDir dir;
        auto store = store_with(dir, c.stored);
        auto state = build_app_state(repo.path().string(), read_stored_settings(*store));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->diff_context, c.used) << c.stored;
        EXPECT_TRUE(state->diff_ignore_ws);
        EXPECT_FLOAT_EQ(state->file_list_width, 250.0f);
        // No key holds the panel height, so 300 here comes without any stored value.
        EXPECT_FLOAT_EQ(state->diff_panel_height, 300.0f);
    }
}

TEST(StoredSettings, SaveHookPutsTheFourValuesAndOnlyChangesMarkTheStore) {
    test::TempDir dir;
    auto store = store_with(dir, "250");
    AppState state;
    state.diff_context = 99;
    state.diff_ignore_ws = true;
    state.file_list_width = 250.0f;
    state.diff_panel_height = 300.0f;
    // Floats are saved with one decimal place, so the stored "250" becomes "250.0".
    app_save(state, *store);
    EXPECT_TRUE(store->changed());  // "250" became "99", "250" became "250.0", a new key
    EXPECT_EQ(store->map().at("diff_context"), "99");
    EXPECT_EQ(store->map().at("file_list_width"), "250.0");
    EXPECT_EQ(store->map().at("diff_panel_height"), "300.0");
    EXPECT_EQ(store->map().at("diff_ignore_ws"), "true");
    store->flush_settings();
    EXPECT_FALSE(store->changed());
    // Once flushed, saving an identical state writes identical strings and leaves the store
    // unmarked.
    app_save(state, *store);
    EXPECT_FALSE(store->changed());
}

}  // namespace
}  // namespace lorvex
