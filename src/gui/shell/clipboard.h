#pragma once

// The clipboard client for the desktop's primary selection (the selection
// pasted with the middle button). Failures are ignored by the callers.

#include <functional>
#include <memory>
#include <string>

namespace lorvex::gui {

class ClipboardClient {
public:
    virtual ~ClipboardClient() = default;
    // Offers `text` as the primary selection; false when the desktop refused.
    virtual bool set_primary_selection(const std::string& text) = 0;
};

// A new client for one copy; null when none can be had. Tests may replace
// the factory.
using ClipboardFactory = std::function<std::unique_ptr<ClipboardClient>()>;
std::unique_ptr<ClipboardClient> make_clipboard_client();
void set_clipboard_factory(ClipboardFactory factory);  // empty restores SDL's

}  // namespace lorvex::gui
