#pragma once

// Start-up as the entry point needs it besides the framework: whether the
// repository opens, the message when it does not, and the window title.

#include <optional>
#include <string>

namespace lorvex {

inline constexpr float WINDOW_WIDTH = 1200.0f;
inline constexpr float WINDOW_HEIGHT = 800.0f;
inline constexpr const char* APP_NAME = "lorvex";
inline constexpr const char* APP_ID = "lorvex";

// The name shown after the dash: the last component of the working
// directory, or "lorvex" when there is none (bare repository, the root
// directory) or it is not valid UTF-8. `workdir` may be null.
std::string title_name_for_workdir(const char* workdir);

// "lorvex — {name}".
std::string window_title(const std::string& name);

// True when a repository can be discovered from `path` and opened.
bool repository_opens(const std::string& path);

// The title name of the repository found from `path`, or none when it no
// longer opens.
std::optional<std::string> read_title_name(const std::string& path);

// "Not a git repository: {path}" as the user typed it.
std::string not_a_repository_message(const std::string& path);

}  // namespace lorvex
