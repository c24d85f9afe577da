#pragma once

// The set-up the viewer's frame tests share: a fixture repository, a
// window-less interface, and the state opened on the repository.

#include <gtest/gtest.h>

#include <memory>

#include "support/fixture_repo.h"
#include "support/gui/headless_ui.h"
#include "viewer/app.h"
#include "viewer/app_state_support.h"

namespace lorvex::test {

class ViewerTest : public ::testing::Test {
protected:
    FixtureRepo repo;
    HeadlessUi ui;
    std::unique_ptr<AppState> state;

    // Opens the state on the repository as it stands; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE when more set-up follows.
    void open_state() {
        state = open_app_state(repo.path().string());
        ASSERT_TRUE(state);
    }
    // One frame of the whole viewer.
    void frame() {
        ui.frame([&] { app_update(*state); });
    }
};

}  // namespace lorvex::test
