#include "gui/shell/clipboard.h"

#include <SDL.h>

#include <memory>

namespace lorvex::gui {

namespace {

class SdlClipboardClient final : public ClipboardClient {
public:
    bool set_primary_selection(const std::string& text) override {
        // SDL takes ownership of the selection and answers requests from its
        // own event loop: nothing here waits for the desktop.
        return SDL_SetPrimarySelectionText(text.c_str()) == 0;
    }
};

ClipboardFactory& factory() {
    static ClipboardFactory f;
    return f;
}

}  // namespace

std::unique_ptr<ClipboardClient> make_clipboard_client() {
    if (factory()) return factory()();
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
    return std::make_unique<SdlClipboardClient>();
}

void set_clipboard_factory(ClipboardFactory f) { factory() = std::move(f); }

}  // namespace lorvex::gui
