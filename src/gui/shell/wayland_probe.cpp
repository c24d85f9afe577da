#include "gui/shell/wayland_probe.h"

#include <SDL.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace lorvex::gui {

namespace {

using Clock = std::chrono::steady_clock;

// Object ids of the probe's connection: the display is 1 by the protocol;
// the registry and the round trip's callback are the first two new ids.
constexpr uint32_t kDisplay = 1;
constexpr uint32_t kRegistry = 2;
constexpr uint32_t kCallback = 3;
// A registry is a few kilobytes; anything near this is not a compositor.
constexpr size_t kMaxReply = 1 << 20;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (p.revents & events) != 0;
    }
}

// Non-blocking throughout: a listener whose backlog is full is retried
// until the deadline instead of waited on.
bool connect_within(int fd, const std::string& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EINPROGRESS) return wait_for(fd, POLLOUT, deadline);
        if (errno != EAGAIN || remaining_ms(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void put(std::vector<uint8_t>& out, uint32_t word) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
    out.insert(out.end(), bytes, bytes + 4);
}

bool send_all(int fd, const std::vector<uint8_t>& data, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

uint32_t word_at(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

// The interface name of a wl_registry.global event's body: uint name,
// string interface (length with its NUL, padded to 4), uint version.
bool global_interface(const uint8_t* body, size_t size, std::string_view& name) {
    if (size < 8) return false;
    const uint32_t length = word_at(body + 4);
    const size_t padded = (static_cast<size_t>(length) + 3) & ~size_t{3};
    if (length == 0 || padded + 12 > size || body[8 + length - 1] != '\0') return false;
    name = std::string_view(reinterpret_cast<const char*>(body + 8), length - 1);
    return true;
}

// Reads the messages in `data`; false on a malformed one or a protocol
// error. Sets `done` when the round trip's callback fired.
bool read_messages(std::vector<uint8_t>& data, WaylandOffer& offer, bool& done) {
    size_t at = 0;
    while (data.size() - at >= 8) {
        const uint32_t object = word_at(data.data() + at);
        const uint32_t size_and_opcode = word_at(data.data() + at + 4);
        const size_t size = size_and_opcode >> 16;
        const uint32_t opcode = size_and_opcode & 0xffff;
        if (size < 8 || size % 4 != 0) return false;
        if (data.size() - at < size) break;
        const uint8_t* body = data.data() + at + 8;
        if (object == kDisplay && opcode == 0) return false;  // wl_display.error
        if (object == kCallback && opcode == 0) done = true;
        if (object == kRegistry && opcode == 0) {
            std::string_view name;
            if (!global_interface(body, size - 8, name)) return false;
            if (name == "wl_compositor") offer.compositor = true;
            if (name == "xdg_wm_base") offer.window_manager = true;
            if (name == "wl_seat") offer.seat = true;
            if (name == "zxdg_decoration_manager_v1") offer.server_decorations = true;
        }
        at += size;
    }
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

}  // namespace

WaylandOffer probe_wayland_socket(const std::string& path, std::chrono::milliseconds budget) {
    const Clock::time_point deadline = Clock::now() + budget;
    WaylandOffer offer;
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd() < 0 || !connect_within(socket.fd(), path, deadline)) return offer;

    // wl_display.get_registry(2), then wl_display.sync(3): the registry's
    // globals all arrive before the callback's done.
    std::vector<uint8_t> request;
    put(request, kDisplay);
    put(request, 12u << 16 | 1u);
    put(request, kRegistry);
    put(request, kDisplay);
    put(request, 12u << 16 | 0u);
    put(request, kCallback);
    if (!send_all(socket.fd(), request, deadline)) return offer;

    std::vector<uint8_t> data;
    bool done = false;
    uint8_t buffer[4096];
    while (!done) {
        if (!wait_for(socket.fd(), POLLIN, deadline)) return offer;
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return offer;  // closed, or an error
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > kMaxReply) return offer;
        WaylandOffer seen = offer;
        if (!read_messages(data, seen, done)) return WaylandOffer{};
        offer = seen;
    }
    offer.answered = true;
    return offer;
}

WaylandDisplay probe_wayland_display(std::chrono::milliseconds budget, WaylandOffer* offer) {
    // A connection handed over by whoever started us can be used only once.
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return WaylandDisplay::unknown;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    std::string path = display != nullptr ? display : "wayland-0";
    if (path.empty() || path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') return WaylandDisplay::unusable;
        path = std::string(runtime) + "/" + path;
    }
    const WaylandOffer found = probe_wayland_socket(path, budget);
    if (offer != nullptr) *offer = found;
    return found.usable() ? WaylandDisplay::usable : WaylandDisplay::unusable;
}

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
