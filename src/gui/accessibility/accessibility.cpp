/*
 * Records each frame's accessible tree on the UI thread and exchanges it with a publisher that
 * lives on other threads. Posting threads append requests to the g_posted lists under g_mutex.
 * begin_frame moves those lists into the Recorder; widgets then add nodes and take their requests;
 * end_frame drops untaken requests. end_frame hands a shared copy of the tree to the publisher
 * only when it differs from the copy last handed over. While no publisher is attached, begin_frame
 * leaves recording off, and the node-building calls return without recording.
 */
#include "gui/accessibility/accessibility.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"
#include "gui/shell/frame_pacing.h"

namespace lorvex::gui::access {

namespace {

// One posted action or focus request for the widget whose node has identity `id`.
struct Pending {
    uint32_t id = 0;
    Request request = Request::activate;
};

// Shared with the publisher's thread and with posting threads.
std::mutex g_mutex;
Publisher g_publisher;
// Mirrors whether g_publisher is set, so publishing() can be read without taking g_mutex.
std::atomic<bool> g_publishing{false};
std::vector<Pending> g_posted;
std::vector<std::pair<uint32_t, std::string>> g_posted_texts;
std::vector<std::pair<uint32_t, double>> g_posted_values;

}  // namespace

namespace detail {
// Set only by begin_frame and cleared by end_frame; read inline by every widget.
bool recording = false;
}

namespace {

// UI thread only.
struct Recorder {
    Snapshot frame;
    // The top entry is the parent of the next added node. Entry 0, the window node, is never
    // popped.
    std::vector<int32_t> groups;  // indices of the open groups
    // Per window and kind key: how many item_id calls came before this one in the frame.
    std::unordered_map<uint64_t, uint32_t> item_counts;
    std::unordered_set<uint32_t> used_ids;
    std::vector<Pending> requests;  // this frame's
    std::vector<std::pair<uint32_t, std::string>> texts;
    std::vector<std::pair<uint32_t, double>> values;
    std::shared_ptr<const Snapshot> published;
    // Set when a widget took any request this frame; end_frame then asks for one more frame.
    bool took_request = false;
};

Recorder& recorder() {
    static Recorder r;
    return r;
}

// Two widgets with one identity (the same text twice in a window) must
// still be two nodes: the later one gets an identity derived from the first.
uint32_t unique_id(Recorder& r, uint32_t id) {
    // Identity 0 is replaced by a fixed nonzero value. A taken identity is rehashed until a free
    // one is found. The rehash depends only on the identity, so the same widgets drawn in the same
    // order get the same identities in every frame.
    if (id == 0) id = 0x9e3779b9u;
    while (!r.used_ids.insert(id).second) id = ImHashData(&id, sizeof id, 0x51ed270bu);
    return id;
}

}  // namespace

void set_publisher(Publisher publisher) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Cleared under the lock so that requests queued for an earlier publisher never reach the next
    // frames of a new one.
    g_publishing = static_cast<bool>(publisher);
    g_publisher = std::move(publisher);
    g_posted.clear();
    g_posted_texts.clear();
    g_posted_values.clear();
}

bool publishing() { return g_publishing.load(std::memory_order_relaxed); }

void begin_frame() {
    Recorder& r = recorder();
    detail::recording = false;
    if (!publishing()) {
        // Forgets the last published tree, so the first frame after a publisher is attached is
        // handed over even if it equals that tree.
        r.published.reset();
        r.requests.clear();
        r.texts.clear();
        r.values.clear();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Swapping under the lock takes everything posted so far. Anything posted later waits for
        // the next frame.
        r.requests.swap(g_posted);
        // After the swap, g_posted holds the recorder's old list. It is cleared so those entries
        // cannot come back.
        g_posted.clear();
        r.texts.swap(g_posted_texts);
        g_posted_texts.clear();
        r.values.swap(g_posted_values);
        g_posted_values.clear();
    }
    detail::recording = true;
    r.frame.nodes.clear();
    r.groups.clear();
    r.item_counts.clear();
    r.used_ids.clear();
    Node window;
    window.id = WINDOW_NODE_ID;
    window.role = Role::frame;
    window.interfaces = Interface::window;
    // Reserved so that no widget node can take the window's identity.
    r.used_ids.insert(WINDOW_NODE_ID);
    r.frame.nodes.push_back(std::move(window));
    // The window node is the first open group, so nodes added outside any group hang under it.
    r.groups.push_back(0);
}

void end_frame(std::string_view window_title, int window_x, int window_y, float scale, bool window_focused) {
    Recorder& r = recorder();
    // Requests no widget took in this frame are dropped here, as the header promises.
    r.requests.clear();
    r.texts.clear();
    r.values.clear();
    if (!detail::recording) return;
    detail::recording = false;
    // As after a click: the toolkit shows some effects (a scroll, a new
    // value) one frame later.
    if (r.took_request) request_repaint();
    r.took_request = false;
    Node& window = r.frame.nodes.front();
    window.name = bus_text(window_title);
    window.states = window_focused ? static_cast<uint32_t>(State::active) : 0u;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    window.x1 = size.x;
    window.y1 = size.y;
    r.frame.window_x = window_x;
    r.frame.window_y = window_y;
    r.frame.scale = scale;
    // An unchanged tree is not handed over again, and the publisher never sees a duplicate.
    if (r.published && *r.published == r.frame) return;
    auto snapshot = std::make_shared<const Snapshot>(r.frame);
    r.published = snapshot;
    Publisher publisher;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The publisher is copied under the lock and called outside it, so it can run its own
        // locking without g_mutex held.
        publisher = g_publisher;
    }
    if (publisher) publisher(std::move(snapshot));
}

void open_group(uint32_t id, Role role, std::string_view name) {
    Recorder& r = recorder();
    if (!detail::recording) return;
    // add already returned for a frame that is not recording, so `node` is not null here.
    Node* node = add(id, role, name);
    // Bounds of a group are its window's.
    if (ImGuiWindow* window = ImGui::GetCurrentWindow()) {
        node->x0 = window->Pos.x;
        node->y0 = window->Pos.y;
        node->x1 = window->Pos.x + window->Size.x;
        node->y1 = window->Pos.y + window->Size.y;
    }
    // The new node's index becomes the parent of the nodes added until close_group.
    r.groups.push_back(static_cast<int32_t>(r.frame.nodes.size() - 1));
}

void close_group() {
    Recorder& r = recorder();
    // An extra close_group never pops the window group, so nodes always keep a parent.
    if (!detail::recording || r.groups.size() <= 1) return;
    r.groups.pop_back();
}

Node* add(uint32_t id, Role role, std::string_view name) {
    Recorder& r = recorder();
    if (!detail::recording) return nullptr;
    Node node;
    node.id = unique_id(r, id);
    // The innermost open group is the parent; its index is earlier, as Snapshot requires.
    node.parent = r.groups.back();
    node.role = role;
    node.name = bus_text(name);
    r.frame.nodes.push_back(std::move(node));
    Node& added = r.frame.nodes.back();
    set_bounds_from_last_item(added);
    return &added;
}

Node* last_added() {
    Recorder& r = recorder();
    // Node 0 is the window itself, not something a widget added, so it is never returned.
    if (!detail::recording || r.frame.nodes.size() <= 1) return nullptr;
    return &r.frame.nodes.back();
}

Node* add_child_of_last(uint32_t id, Role role, std::string_view name) {
    Recorder& r = recorder();
    if (!detail::recording || r.frame.nodes.size() <= 1) return nullptr;
    Node node;
    node.id = unique_id(r, id);
    // The last node's index becomes the parent. Unlike add, no bounds are set, so x0..y1 stay 0.
    node.parent = static_cast<int32_t>(r.frame.nodes.size() - 1);
    node.role = role;
    node.name = bus_text(name);
    r.frame.nodes.push_back(std::move(node));
    return &r.frame.nodes.back();
}

uint32_t item_id(uint32_t kind_key) {
    Recorder& r = recorder();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const uint32_t window_id = window != nullptr ? window->ID : 0;
    // The window identity goes in the high 32 bits and the kind key in the low 32, so each kind is
    // counted apart in each window.
    const uint64_t key = (static_cast<uint64_t>(window_id) << 32) | kind_key;
    // Example: the third plain text with the same kind key in a window gets ordinal 2. Its
    // identity then depends on its place, not on its text.
    const uint32_t ordinal = r.item_counts[key]++;
    const uint32_t parts[3] = {window_id, kind_key, ordinal};
    return ImHashData(parts, sizeof parts, 0x6a09e667u);
}

void set_bounds_from_last_item(Node& node) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    node.x0 = min.x;
    node.y0 = min.y;
    node.x1 = max.x;
    node.y1 = max.y;
}

void post(uint32_t id, Request request) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // While nothing is publishing, requests are not queued at all, and no repaint is asked
        // for.
        if (!g_publishing) return;
        g_posted.push_back({id, request});
    }
    request_repaint();
}

void post_text(uint32_t id, std::string text) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_publishing) return;
        g_posted_texts.emplace_back(id, std::move(text));
    }
    request_repaint();
}

void post_value(uint32_t id, double value) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_publishing) return;
        g_posted_values.emplace_back(id, value);
    }
    request_repaint();
}

bool take(uint32_t id, Request request) {
    auto& requests = recorder().requests;
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        // Only the first matching request is consumed. A second identical request stays for a
        // second take in the same frame.
        if (it->id == id && it->request == request) {
            requests.erase(it);
            recorder().took_request = true;
            return true;
        }
    }
    return false;
}

std::optional<std::string> take_text(uint32_t id) {
    auto& texts = recorder().texts;
    std::optional<std::string> latest;
    // Every text posted for the widget is removed and the latest wins. Example: "a" then "ab"
    // posted before one frame gives "ab", and both entries are gone.
    for (auto it = texts.begin(); it != texts.end();) {
        if (it->first == id) {
            latest = std::move(it->second);
            recorder().took_request = true;
            it = texts.erase(it);
        } else {
            ++it;
        }
    }
    return latest;
}

std::optional<double> take_value(uint32_t id) {
    auto& values = recorder().values;
    std::optional<double> latest;
    // Like take_text, keeps the last posted value and removes all of the widget's values.
    for (auto it = values.begin(); it != values.end();) {
        if (it->first == id) {
            latest = it->second;
            recorder().took_request = true;
            it = values.erase(it);
        } else {
            ++it;
        }
    }
    return latest;
}

void announce(Node* node, uint32_t serial) {
    if (node == nullptr) return;
    node->role = Role::notification;
    node->serial = serial;
}

void lay_out_characters(Node& node, std::string_view text, float left) {
    ImFont* font = ImGui::GetFont();
    // The drawn size over the font's own size. Example: a 13-point font drawn at 26 points gives a
    // scale of 2, doubling every advance.
    const float scale = ImGui::GetFontSize() / font->FontSize;
    node.char_x.clear();
    // char_x gets one edge per decoded character plus the starting edge. Valid UTF-8 with n
    // characters gives n + 1 entries, which atk_tree.cpp checks before using them.
    node.char_x.push_back(left);
    float x = left;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int bytes = ImTextCharFromUtf8(&c, p, end);
        // A byte that decodes to nothing still moves the scan on by one, so the loop ends.
        if (bytes <= 0) bytes = 1;
        x += font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        node.char_x.push_back(x);
        p += bytes;
    }
}

std::string bus_text(std::string_view text) {
    // The ATK side returns names and texts as C strings, where an embedded NUL would cut them
    // short; such a text becomes empty instead.
    if (text.find('\0') != std::string_view::npos) return {};
    return utf8_or_empty(text);
}

}  // namespace lorvex::gui::access
