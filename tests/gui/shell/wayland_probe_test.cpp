/*
 * Tests the Wayland probe against a fake compositor listening on a Unix socket in a temporary
 * directory. The helpers build wire messages in host byte order: an object id word, then a word
 * holding the total size in its upper 16 bits and the opcode in its lower 16. FakeServer accepts
 * one connection and waits for the probe's 24 bytes of requests. It then sends a fixed reply,
 * optionally after a delay, and either closes or holds the connection. Each case checks whether
 * the probe counted an answer and whether the offered globals make a usable display.
 */
#include "gui/shell/wayland_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace lorvex::gui {
namespace {

using namespace std::chrono_literals;
using Bytes = std::string;  // the bytes a server sends

void put(Bytes& out, uint32_t word) {
    // Appends the four bytes of word as they lie in memory, so the encoding follows the host's
    // byte order.
    out.append(reinterpret_cast<const char*>(&word), 4);
}

Bytes message(uint32_t object, uint16_t opcode, const Bytes& body) {
    Bytes out;
    put(out, object);
    // The size counts the 8 header bytes too, so an empty body gives 8.
    put(out, static_cast<uint32_t>(body.size() + 8) << 16 | opcode);
    out += body;
    return out;
}

// wl_registry.global on object 2.
Bytes global(uint32_t name, const std::string& interface) {
    Bytes body;
    put(body, name);
    put(body, static_cast<uint32_t>(interface.size() + 1));
    body += interface;
    // The string, its NUL and padding fill a multiple of four bytes. "wl_compositor" has 13
    // characters and 13 % 4 = 1, so 3 zero bytes follow. A length already divisible by four still
    // gets 4: the NUL and three zeros.
    body.resize(body.size() + 4 - interface.size() % 4, 0);
    put(body, 1);
    return message(2, 0, body);
}

Bytes done() {  // wl_callback.done on object 3
    Bytes body;
    put(body, 0);
    return message(3, 0, body);
}

Bytes joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A listener that answers the first connection with fixed bytes once the
// probe's 24 bytes of requests arrived (or, silent, never), then closes it
// or holds it until the probe is done.
class FakeServer {
public:
    enum class After { close, hold };

    FakeServer() {
        char dir[] = "/tmp/lorvex-wayland-XXXXXX";
        // mkdtemp replaces the XXXXXX in place. The socket lives in that fresh directory, which
        // the destructor unlinks and removes.
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/socket";
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
    }
    ~FakeServer() {
        if (thread_.joinable()) {
            // Shutting down the listening socket makes a thread still blocked in accept fail and
            // return at the client < 0 check, so join does not wait forever when no client came.
            shutdown(fd_, SHUT_RDWR);
            thread_.join();
        }
        close(fd_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

    // `delay`: how long the server keeps the probe waiting, as a compositor
    // starved of CPU does.
    void serve(Bytes reply, bool answer, After after, std::chrono::milliseconds delay = 0ms) {
        thread_ = std::thread([this, reply = std::move(reply), answer, after, delay] {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            uint8_t requests[24];
            size_t got = 0;
            while (got < sizeof(requests)) {
                const ssize_t n = read(client, requests + got, sizeof(requests) - got);
                // Stops early if the client closes or fails before sending all 24 bytes; the reply
                // still follows.
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            std::this_thread::sleep_for(delay);
            // A server with answer false sends nothing, which leaves the probe to its time limit.
            if (answer && !reply.empty()) (void)!write(client, reply.data(), reply.size());
            if (after == After::hold) {
                uint8_t byte;
                // Reads until the probe closes its end, so the probe never sees the stream end and
                // must finish by parsing or by its deadline.
                while (read(client, &byte, 1) > 0) {
                }
            }
            close(client);
        });
    }

private:
    std::string dir_, path_;
    int fd_ = -1;
    std::thread thread_;
};

TEST(WaylandProbe, TellsWhetherTheDisplayCarriesAWindow) {
    const auto compositor = global(1, "wl_compositor");
    const auto wm = global(2, "xdg_wm_base");
    const auto seat = global(3, "wl_seat");
    const auto shm = global(4, "wl_shm");
    const auto decorations = global(5, "zxdg_decoration_manager_v1");
    Bytes error_body;
    put(error_body, 1);
    put(error_body, 0);
    put(error_body, 4);
    error_body += std::string("bad\0", 4);
    Bytes oversized = message(2, 0, {});
    // On a little-endian host, bytes 6 and 7 are the size half of the second header word, so the
    // header claims 65535 bytes while only 8 arrive.
    oversized[6] = '\xff';  // a size beyond what was sent
    oversized[7] = '\xff';
    Bytes unterminated = global(1, "wl_seat");
    // A global's body starts after the 8-byte header and two words, at offset 16. "wl_seat" fills
    // offsets 16 to 22, so offset 23 holds its NUL.
    unterminated[16 + 7] = 'x';  // the NUL after "wl_seat" overwritten

    struct Case {
        const char* name;
        Bytes reply;
        bool answer;
        FakeServer::After after;
        bool answered;
        bool usable;
    };
    // Here answered holds only where the reply parsed cleanly up to wl_callback.done with no
    // error. usable needs wl_compositor, xdg_wm_base and wl_seat together; wl_shm and the
    // decoration manager do not count toward it.
    const std::vector<Case> cases = {
        {"everything", joined({shm, compositor, wm, seat, done()}), true, FakeServer::After::hold, true, true},
        {"everything in one message stream, then closed", joined({compositor, wm, seat, done()}), true,
         FakeServer::After::close, true, true},
        {"no seat", joined({compositor, wm, shm, done()}), true, FakeServer::After::hold, true, false},
        {"no window manager", joined({compositor, seat, done()}), true, FakeServer::After::hold, true, false},
        {"no compositor", joined({wm, seat, decorations, done()}), true, FakeServer::After::hold, true, false},
        {"closes at once", {}, false, FakeServer::After::close, false, false},
        {"never answers", {}, false, FakeServer::After::hold, false, false},
        {"globals but no end of the round trip", joined({compositor, wm, seat}), true, FakeServer::After::hold,
         false, false},
        {"protocol error", joined({compositor, wm, seat, message(1, 0, error_body), done()}), true,
         FakeServer::After::hold, false, false},
        {"a message longer than what came", joined({compositor, wm, seat, oversized}), true,
         FakeServer::After::close, false, false},
        {"a message shorter than its header", std::string("\1\0\0\0\0\0\4\0", 8), true, FakeServer::After::hold, false, false},
        {"an interface name without its end", joined({compositor, wm, unterminated, done()}), true,
         FakeServer::After::hold, false, false},
        // What an X server says to a client that is not one of its own.
        {"an X11 server", std::string("\0\26\13\0\0\0\6\0No way", 14), true, FakeServer::After::close,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.serve(c.reply, c.answer, c.after);
        const auto start = std::chrono::steady_clock::now();
        const WaylandOffer offer = probe_wayland_socket(server.path(), 300ms);
        // Every case, the silent ones included, must end well within 2 s given the 300 ms budget.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(offer.answered, c.answered);
        EXPECT_EQ(offer.usable(), c.usable);
    }
}

TEST(WaylandProbe, NoSocketIsNoDisplay) {
    EXPECT_FALSE(probe_wayland_socket("/nonexistent/lorvex/wayland-0", 300ms).answered);
    EXPECT_FALSE(probe_wayland_socket("", 300ms).answered);
    // Two hundred characters exceed what sockaddr_un's sun_path holds, so no connection can even
    // be tried.
    EXPECT_FALSE(probe_wayland_socket(std::string(200, 'x'), 300ms).answered);  // longer than a socket path
}

TEST(WaylandProbe, TheProgramWaitsForACompositorThatIsSlowToAnswer) {
    FakeServer server;
    server.serve(joined({global(1, "wl_compositor"), global(2, "xdg_wm_base"), global(3, "wl_seat"), done()}), true,
                 FakeServer::After::hold, 2500ms);
    // The server waits 2.5 s before replying, so this passes only while kWaylandAnswerBudget is
    // longer than that.
    EXPECT_TRUE(probe_wayland_socket(server.path(), kWaylandAnswerBudget).usable());
}

TEST(WaylandProbe, ReportsServerSideDecorations) {
    FakeServer server;
    server.serve(joined({global(1, "wl_compositor"), global(2, "xdg_wm_base"), global(3, "wl_seat"),
                         global(4, "zxdg_decoration_manager_v1"), done()}),
                 true, FakeServer::After::hold);
    const WaylandOffer offer = probe_wayland_socket(server.path(), 1000ms);
    EXPECT_TRUE(offer.usable());
    // A decoration manager among the globals sets server_decorations without changing whether the
    // display is usable.
    EXPECT_TRUE(offer.server_decorations);
}

}  // namespace
}  // namespace lorvex::gui
