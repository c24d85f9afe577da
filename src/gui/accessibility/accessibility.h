#pragma once

// What each frame lays out, as a tree for assistive technologies. Widgets
// add a node while they are drawn; at the end of the frame the tree is handed
// to a publisher (the accessibility bus, see accessibility_bus.h) when it
// differs from the last one. Requests from an assistive technology (an
// action, a focus request, a new text) come back as input to the next frame.
//
// Nothing is recorded while no publisher is attached: a frame then costs one
// flag test per widget.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::gui::access {

enum class Role : uint8_t {
    application,
    frame,
    panel,
    scroll_pane,
    option_pane,
    label,
    entry,
    push_button,
    check_box,
    spin_button,
    list_item,
    canvas,
    list,
    notification,  // a message that appears by itself; readers announce it
};

// States besides showing, visible, enabled and sensitive, which every
// recorded node has.
enum State : uint32_t {
    focusable = 1u << 0,
    focused = 1u << 1,
    checkable = 1u << 2,
    checked = 1u << 3,
    editable = 1u << 4,
    single_line = 1u << 5,
    multi_line = 1u << 6,
    active = 1u << 7,
    selectable = 1u << 8,
    selected = 1u << 9,
};

// Interfaces a node offers besides its component (position and size).
enum Interface : uint8_t {
    text = 1u << 0,
    editable_text = 1u << 1,
    action = 1u << 2,
    value = 1u << 3,
    window = 1u << 4,  // a top-level window: activation is signalled
    selection = 1u << 5,  // its selected child is its active_child
};

struct Node {
    uint32_t id = 0;      // the toolkit's identity of the widget
    int32_t parent = -1;  // index in the snapshot; -1 under the application
    Role role = Role::panel;
    uint8_t interfaces = 0;
    uint32_t states = 0;
    std::string name;
    std::string description;
    std::string text;         // with the text interface
    std::string placeholder;  // hint of an empty field
    int32_t caret = -1;       // in characters; -1 without a caret
    double value = 0, minimum = 0, maximum = 0;
    std::string action_name;  // with the action interface
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // in window coordinates
    // Left edges of a one-line text's characters and the end of the last,
    // in window coordinates; empty when the text is not laid out so.
    std::vector<float> char_x;
    // The child that stands for the current item of a list that draws its
    // items itself (a node identity; 0 for none).
    uint32_t active_child = 0;
    // A notification is announced when it appears and again whenever this
    // changes.
    uint32_t serial = 0;

    bool operator==(const Node&) const = default;
};

// One frame's tree, parents before their children; node 0 is the window.
struct Snapshot {
    std::vector<Node> nodes;
    int window_x = 0, window_y = 0;  // the window's inner top-left on the screen
    float scale = 1.0f;              // screen pixels per point

    bool operator==(const Snapshot&) const = default;
};

// The identity of the window's own node.
inline constexpr uint32_t WINDOW_NODE_ID = 1;

using Publisher = std::function<void(std::shared_ptr<const Snapshot>)>;

// Attaches or detaches (null) the publisher; any thread. Recording starts
// with the next frame.
void set_publisher(Publisher publisher);
bool publishing();

// Around one frame, on the UI thread. `end_frame` hands the tree to the
// publisher when it differs from the last one handed over.
void begin_frame();
void end_frame(std::string_view window_title, int window_x, int window_y, float scale, bool window_focused);

// True between begin_frame and end_frame while a publisher is attached;
// inline, as every widget asks.
namespace detail {
extern bool recording;
}
inline bool recording() { return detail::recording; }

// Building the tree, while recording. A group holds the nodes added until it
// is closed. `add` returns the new node (null while not recording); its
// bounds are the last item's.
void open_group(uint32_t id, Role role, std::string_view name = {});
void close_group();
Node* add(uint32_t id, Role role, std::string_view name);
// The node added last in this frame, or null.
Node* last_added();
// A node under the node added last (null while not recording, or when
// nothing was added yet); its bounds are empty.
Node* add_child_of_last(uint32_t id, Role role, std::string_view name);
// An identity for an item the toolkit gives none (a plain text): the current
// window, a key for the kind of item, and how many such items came before
// it in the window this frame.
uint32_t item_id(uint32_t kind_key);
// The last toolkit item's rectangle as the node's bounds.
void set_bounds_from_last_item(Node& node);

// Requests from an assistive technology, on any thread; each wakes the frame
// loop and is seen by the next frame only.
enum class Request : uint8_t { activate, focus };
void post(uint32_t id, Request request);
void post_text(uint32_t id, std::string text);
void post_value(uint32_t id, double value);

// During a frame: takes the request for the widget; a request that no widget
// takes in its frame is dropped.
bool take(uint32_t id, Request request);
std::optional<std::string> take_text(uint32_t id);
std::optional<double> take_value(uint32_t id);

// Makes the node a notification announced now: once when it appears, again
// whenever `serial` changes while it stays.
void announce(Node* node, uint32_t serial);
// Left edges of the characters of `text` drawn from `left` in the current
// font, for one-line texts (see Node::char_x).
void lay_out_characters(Node& node, std::string_view text, float left);

// A text as it may travel over the bus: valid UTF-8 without NUL, else empty.
std::string bus_text(std::string_view text);

}  // namespace lorvex::gui::access
