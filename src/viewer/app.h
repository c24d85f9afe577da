#pragma once

// The application state and the framework hooks of the history viewer.

#include <memory>
#include <string>

#include "platform/gui/framework.h"

namespace lorvex {

struct AppState {
    std::string repo_path;
};

// The start-up operation: builds the state before the first frame. Null
// (after telling the user) when the repository no longer opens.
std::unique_ptr<gui::Application> app_new(const gui::CreationContext& context,
                                          const std::string& repo_path);

}  // namespace lorvex
