#include "gui/accessibility/accessibility_bus.h"

#include <atk-bridge.h>
#include <atk/atk.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "gui/accessibility/accessibility.h"
#include "gui/accessibility/atk_tree.h"
#include "gui/shell/framework.h"

namespace lorvex::gui {

namespace {

using access::AtkTree;
using access::Snapshot;

struct Bus {
    std::string application_name;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
    bool stopping = false;
    std::shared_ptr<const Snapshot> pending;
    bool apply_scheduled = false;

    std::unique_ptr<AtkTree> tree;  // bus thread only

    // A bus never stopped (the program ends another way) must not end the
    // process when its last owner goes.
    ~Bus() {
        if (thread.joinable()) thread.detach();
    }
};

// The bridge asks ATK for the root through these.
AtkObject* g_root = nullptr;
std::mutex g_bus_mutex;
std::shared_ptr<Bus> g_bus;

AtkObject* get_root() { return g_root; }
const gchar* get_toolkit_name() { return "lorvex"; }
const gchar* get_toolkit_version() { return "1"; }

gboolean apply_pending(gpointer user_data) {
    Bus* bus = static_cast<Bus*>(user_data);
    std::shared_ptr<const Snapshot> snapshot;
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        snapshot = std::move(bus->pending);
        bus->apply_scheduled = false;
    }
    if (snapshot && bus->tree) bus->tree->apply(*snapshot);
    return G_SOURCE_REMOVE;
}

gboolean quit_loop(gpointer user_data) {
    g_main_loop_quit(static_cast<GMainLoop*>(user_data));
    return G_SOURCE_REMOVE;
}

void attach_idle(GMainContext* context, GSourceFunc function, gpointer data) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, function, data, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

void run(std::shared_ptr<Bus> bus) {
    g_main_context_acquire(bus->context);
    AtkUtilClass* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = get_root;
    util->get_toolkit_name = get_toolkit_name;
    util->get_toolkit_version = get_toolkit_version;

    AtkTree::Requests requests;
    requests.request = [](uint32_t id, access::Request request) { access::post(id, request); };
    requests.set_text = [](uint32_t id, std::string text) { access::post_text(id, std::move(text)); };
    requests.set_value = [](uint32_t id, double value) { access::post_value(id, value); };
    bus->tree = std::make_unique<AtkTree>(bus->application_name, std::move(requests));
    g_root = bus->tree->root();

    // Finds the bus by itself; fails when there is none.
    const bool up = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    bool run_loop = false;
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        run_loop = up && !bus->stopping;
        if (run_loop) {
            access::set_publisher([weak = std::weak_ptr<Bus>(bus)](std::shared_ptr<const Snapshot> snapshot) {
                std::shared_ptr<Bus> b = weak.lock();
                if (!b) return;
                std::lock_guard<std::mutex> lock(b->mutex);
                b->pending = std::move(snapshot);
                if (b->apply_scheduled || b->stopping) return;
                b->apply_scheduled = true;
                attach_idle(b->context, apply_pending, b.get());
            });
        }
    }
    if (run_loop) {
        request_repaint();  // the first tree
        g_main_loop_run(bus->loop);
    }
    access::set_publisher(nullptr);
    if (up) atk_bridge_adaptor_cleanup();
    // Let the context run what the cleanup queued, without waiting.
    while (g_main_context_iteration(bus->context, FALSE)) {
    }
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        bus->pending.reset();
    }
    // The bridge may keep references to objects past its cleanup; the tree
    // marks them defunct.
    g_root = nullptr;
    bus->tree.reset();
    g_main_context_release(bus->context);
    g_type_class_unref(util);
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        bus->finished = true;
    }
    bus->finished_cv.notify_all();
}


// Whether the desktop runs a session bus, where its accessibility bus is
// announced. Without one the bridge's search would only probe the display,
// and that probe disturbs the window system's own X11 connection state.
bool session_bus_known() {
    if (std::getenv("AT_SPI_BUS_ADDRESS") != nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info{};
    return runtime != nullptr && *runtime == '/' && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

}  // namespace

void start_accessibility_bus(const std::string& application_name) {
    std::lock_guard<std::mutex> lock(g_bus_mutex);
    if (g_bus || !session_bus_known()) return;
    auto bus = std::make_shared<Bus>();
    bus->application_name = application_name;
    // The bridge attaches its connection to the default context before it
    // could be told another, and nothing else in the program uses that
    // context: the thread iterates it.
    bus->context = g_main_context_ref(g_main_context_default());
    bus->loop = g_main_loop_new(bus->context, FALSE);
    bus->thread = std::thread(run, bus);
    g_bus = std::move(bus);
}

void stop_accessibility_bus() {
    std::shared_ptr<Bus> bus;
    {
        std::lock_guard<std::mutex> lock(g_bus_mutex);
        bus.swap(g_bus);
    }
    if (!bus) return;
    access::set_publisher(nullptr);
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        bus->stopping = true;
    }
    attach_idle(bus->context, quit_loop, bus->loop);
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(bus->mutex);
        finished = bus->finished_cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return bus->finished; });
    }
    if (finished) {
        bus->thread.join();
        g_main_loop_unref(bus->loop);
        g_main_context_unref(bus->context);
    } else {
        // Stuck on a bus that does not answer: it ends with the process.
        bus->thread.detach();
    }
}

}  // namespace lorvex::gui
