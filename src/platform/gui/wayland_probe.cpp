#include "platform/gui/wayland_probe.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>

namespace lorvex::gui {

namespace {

using LogHandler = void (*)(const char*, va_list);
using SetLogHandler = void (*)(LogHandler);

void silent(const char*, va_list) {}

void to_standard_error(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

SetLogHandler set_handler(void* library) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<SetLogHandler>(SDL_LoadFunction(library, "wl_log_set_handler_client"));
}

}  // namespace

QuietWaylandProbe::QuietWaylandProbe() {
    // The same library SDL loads; without it SDL cannot try Wayland either.
    library_ = SDL_LoadObject("libwayland-client.so.0");
    if (SetLogHandler set = set_handler(library_)) set(silent);
}

QuietWaylandProbe::~QuietWaylandProbe() {
    if (SetLogHandler set = set_handler(library_)) set(to_standard_error);
    // Kept loaded: the handler is a function of this program, and the
    // library holds on to it for the rest of the run.
}

}  // namespace lorvex::gui
