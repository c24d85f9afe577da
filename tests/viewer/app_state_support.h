#pragma once

// The viewer's tests open a fixture the way start-up does, but without the
// repository watcher: they change the repository and raise the change flag
// on their own schedule, and the watcher would raise it at moments of its own.

#include <memory>
#include <string>

#include "viewer/app.h"

namespace lorvex::test {

// The state start-up builds for `repo_path`, its watcher released; null when
// start-up fails.
inline std::unique_ptr<AppState> open_app_state(const std::string& repo_path, const StoredSettings& stored = {}) {
    std::unique_ptr<AppState> state = build_app_state(repo_path, stored);
    if (state) state->watcher.reset();
    return state;
}

}  // namespace lorvex::test
