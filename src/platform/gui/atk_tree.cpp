/*
 * Presents a tree of UI nodes to ATK readers by wrapping each Node in a GObject subclass of
 * AtkObject, whose interfaces are picked from the node's interface bits. AtkTree::apply takes a
 * snapshot, reuses objects by id when their interface bits match, creates the rest, rebuilds every
 * child list through set_children, and retires objects that no longer appear, emitting add,
 * remove, property and state signals as it goes. The query callbacks read the NodeData attached to
 * each object. Focus, actions and text edits never change a node directly: they go out through the
 * tree's Requests callbacks, and their effect shows up in a later snapshot.
 */
#include "platform/gui/atk_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace lorvex::gui::access {

namespace {

// Per-object state, allocated in create_object and deleted in lx_finalize; `tree` is reached only
// while the object is not defunct.
struct NodeData {
    AtkTree* tree = nullptr;
    Node node;
    AtkObject* parent = nullptr;        // not owned
    std::vector<AtkObject*> children;  // not owned: the tree's map holds them
    // Set by retire; live() then yields null, so a held object no longer leads to its tree or
    // parent.
    bool defunct = false;
    // While true, set_children assigns children without emitting children-changed; apply clears
    // the flag only after every child list has been set.
    bool fresh = true;  // created by the snapshot being applied: nobody knows its children yet
};

// Instance layout: the AtkObject comes first, so a GObject pointer can be reinterpreted as this
// struct. `data` is null from instance_init until create_object fills it, and again after
// finalize.
struct LxAccessible {
    AtkObject parent;
    NodeData* data;
};

struct LxAccessibleClass {
    AtkObjectClass parent_class;
};

// Filled in by lx_class_init; lx_finalize chains to this class's finalize.
gpointer g_parent_class = nullptr;

// May return null for an object whose data was never set or is already freed, so every caller
// checks.
NodeData* data_of(gpointer object) { return reinterpret_cast<LxAccessible*>(object)->data; }

// Any role not listed falls through to ATK_ROLE_UNKNOWN.
AtkRole atk_role(Role role) {
    switch (role) {
        case Role::application: return ATK_ROLE_APPLICATION;
        case Role::frame: return ATK_ROLE_FRAME;
        case Role::panel: return ATK_ROLE_PANEL;
        case Role::scroll_pane: return ATK_ROLE_SCROLL_PANE;
        case Role::option_pane: return ATK_ROLE_OPTION_PANE;
        case Role::label: return ATK_ROLE_LABEL;
        case Role::entry: return ATK_ROLE_ENTRY;
        case Role::push_button: return ATK_ROLE_PUSH_BUTTON;
        case Role::check_box: return ATK_ROLE_CHECK_BOX;
        case Role::spin_button: return ATK_ROLE_SPIN_BUTTON;
        case Role::list_item: return ATK_ROLE_LIST_ITEM;
        case Role::canvas: return ATK_ROLE_CANVAS;
    }
    return ATK_ROLE_UNKNOWN;
}

// Maps a bit of node.states to an ATK state. lx_ref_state_set and update_object both walk this
// table, so a new state only needs a row here.
constexpr std::array<std::pair<uint32_t, AtkStateType>, 8> kStates{{
    {State::focusable, ATK_STATE_FOCUSABLE},
    {State::focused, ATK_STATE_FOCUSED},
    {State::checkable, ATK_STATE_CHECKABLE},
    {State::checked, ATK_STATE_CHECKED},
    {State::editable, ATK_STATE_EDITABLE},
    {State::single_line, ATK_STATE_SINGLE_LINE},
    {State::multi_line, ATK_STATE_MULTI_LINE},
    {State::active, ATK_STATE_ACTIVE},
}};

// ---- AtkObject

const gchar* lx_get_name(AtkObject* object) {
    // Returns a pointer into the node's own name string, not a copy.
    NodeData* d = data_of(object);
    return d != nullptr ? d->node.name.c_str() : nullptr;
}

// An empty description is reported as null rather than as an empty string.
const gchar* lx_get_description(AtkObject* object) {
    NodeData* d = data_of(object);
    return d != nullptr && !d->node.description.empty() ? d->node.description.c_str() : nullptr;
}

AtkRole lx_get_role(AtkObject* object) {
    NodeData* d = data_of(object);
    return d != nullptr ? atk_role(d->node.role) : ATK_ROLE_UNKNOWN;
}

// A removed object answers as defunct: no parent, no place, no extents.
// Its former parent may be gone already, and the tree with it.
NodeData* live(gpointer object) {
    NodeData* d = data_of(object);
    return d != nullptr && !d->defunct ? d : nullptr;
}

AtkObject* lx_get_parent(AtkObject* object) {
    NodeData* d = live(object);
    return d != nullptr ? d->parent : nullptr;
}

// Not filtered through live(), but retire clears the children, so a defunct object reports zero.
gint lx_get_n_children(AtkObject* object) {
    NodeData* d = data_of(object);
    return d != nullptr ? static_cast<gint>(d->children.size()) : 0;
}

AtkObject* lx_ref_child(AtkObject* object, gint index) {
    NodeData* d = data_of(object);
    // An out-of-range index gives null. Otherwise the returned child carries a new reference for
    // the caller.
    if (d == nullptr || index < 0 || static_cast<size_t>(index) >= d->children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(d->children[static_cast<size_t>(index)]));
}

gint lx_get_index_in_parent(AtkObject* object) {
    // Linear search of the parent's list. The root has no parent and a retired object is not live,
    // so both give -1.
    NodeData* d = live(object);
    if (d == nullptr || d->parent == nullptr) return -1;
    const auto& siblings = data_of(d->parent)->children;
    auto it = std::find(siblings.begin(), siblings.end(), object);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

AtkStateSet* lx_ref_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    NodeData* d = data_of(object);
    if (d == nullptr || d->defunct) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    // Every live object is reported enabled, sensitive, visible and showing; the other states come
    // from the node's bits through kStates.
    for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(set, s);
    for (const auto& [bit, state] : kStates)
        if ((d->node.states & bit) != 0) atk_state_set_add_state(set, state);
    return set;
}

AtkAttributeSet* lx_get_attributes(AtkObject* object) {
    NodeData* d = data_of(object);
    AtkAttributeSet* attributes = nullptr;
    // Yields at most one attribute. The list and its strings are newly allocated for the caller.
    if (d != nullptr && !d->node.placeholder.empty()) {
        auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        attribute->name = g_strdup("placeholder-text");
        attribute->value = g_strdup(d->node.placeholder.c_str());
        attributes = g_slist_prepend(attributes, attribute);
    }
    return attributes;
}

void lx_finalize(GObject* object) {
    // Clearing `data` after the delete makes any later data_of on this object return null.
    delete data_of(object);
    reinterpret_cast<LxAccessible*>(object)->data = nullptr;
    G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

// Hooks for the base type. The combined types from type_for have no class_init of their own, so
// they inherit these.
void lx_class_init(gpointer klass, gpointer) {
    g_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = lx_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = lx_get_name;
    atk->get_description = lx_get_description;
    atk->get_role = lx_get_role;
    atk->get_parent = lx_get_parent;
    atk->get_n_children = lx_get_n_children;
    atk->ref_child = lx_ref_child;
    atk->get_index_in_parent = lx_get_index_in_parent;
    atk->ref_state_set = lx_ref_state_set;
    atk->get_attributes = lx_get_attributes;
}

void lx_instance_init(GTypeInstance* instance, gpointer) { reinterpret_cast<LxAccessible*>(instance)->data = nullptr; }

// ---- AtkComponent

void lx_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    // The outputs are zeroed first, so a defunct object reports a box of all zeros.
    for (gint* out : {x, y, width, height})
        if (out != nullptr) *out = 0;
    NodeData* d = live(component);
    if (d == nullptr) return;
    // Nodes are in points; readers want pixels.
    const float scale = d->tree->scale();
    // Example: scale 2, node (10,5)-(60,25), window at (100,200). Screen coordinates give x 120, y
    // 210, width 100, height 40. With a parent at x0 4, parent coordinates give x 12. The window
    // offset is added unscaled.
    float left = d->node.x0 * scale, top = d->node.y0 * scale;
    if (coords == ATK_XY_SCREEN) {
        left += static_cast<float>(d->tree->window_x());
        top += static_cast<float>(d->tree->window_y());
    } else if (coords == ATK_XY_PARENT && d->parent != nullptr && data_of(d->parent) != nullptr) {
        left -= data_of(d->parent)->node.x0 * scale;
        top -= data_of(d->parent)->node.y0 * scale;
    }
    if (x != nullptr) *x = static_cast<gint>(std::lround(left));
    if (y != nullptr) *y = static_cast<gint>(std::lround(top));
    if (width != nullptr) *width = static_cast<gint>(std::lround((d->node.x1 - d->node.x0) * scale));
    if (height != nullptr) *height = static_cast<gint>(std::lround((d->node.y1 - d->node.y0) * scale));
}

gboolean lx_grab_focus(AtkComponent* component) {
    NodeData* d = data_of(component);
    // Focus is only requested. TRUE means the request was accepted (or no handler is set); the
    // focused state appears in a later snapshot.
    if (d == nullptr || d->defunct || (d->node.states & State::focusable) == 0) return FALSE;
    if (d->tree->requests().request) d->tree->requests().request(d->node.id, Request::focus);
    return TRUE;
}

void lx_component_init(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = lx_get_extents;
    component->grab_focus = lx_grab_focus;
}

// ---- AtkText (offsets in characters)

glong char_count(const std::string& text) { return g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())); }

gchar* slice(const std::string& text, glong start, glong end) {
    const glong count = char_count(text);
    // A negative or too-large end means the end of the text, and start is clamped into [0, end].
    // Example: "héllo" with 1 and -1 gives "éllo". The result is newly allocated.
    if (end < 0 || end > count) end = count;
    start = std::clamp<glong>(start, 0, end);
    const gchar* from = g_utf8_offset_to_pointer(text.c_str(), start);
    const gchar* to = g_utf8_offset_to_pointer(text.c_str(), end);
    return g_strndup(from, static_cast<gsize>(to - from));
}

// The line around `offset`, as [start, end) in characters, its line break included.
std::pair<glong, glong> line_around(const std::string& text, glong offset) {
    // Example with "ab\ncd": offset 1 or 2 gives {0,3}, the newline included; offset 4 passes that
    // newline, so start becomes 3 and the result is {3,5}.
    const glong count = char_count(text);
    offset = std::clamp<glong>(offset, 0, count);
    glong start = 0, i = 0;
    for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p), ++i) {
        if (*p == '\n') {
            if (i >= offset) return {start, i + 1};
            start = i + 1;
        }
    }
    return {start, count};
}

gchar* lx_get_text(AtkText* text, gint start, gint end) {
    NodeData* d = data_of(text);
    // Even without data the caller receives an allocated string it can free.
    return d != nullptr ? slice(d->node.text, start, end) : g_strdup("");
}

gint lx_get_character_count(AtkText* text) {
    NodeData* d = data_of(text);
    return d != nullptr ? static_cast<gint>(char_count(d->node.text)) : 0;
}

gint lx_get_caret_offset(AtkText* text) {
    NodeData* d = data_of(text);
    return d != nullptr ? d->node.caret : -1;
}

gunichar lx_get_character_at_offset(AtkText* text, gint offset) {
    NodeData* d = data_of(text);
    // An offset outside the text yields character 0.
    if (d == nullptr || offset < 0 || offset >= char_count(d->node.text)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(d->node.text.c_str(), offset));
}

gchar* lx_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                               gint* end) {
    NodeData* d = data_of(text);
    if (d == nullptr) return g_strdup("");
    std::pair<glong, glong> span;
    // Only character and line are handled; any other granularity is treated as a line. At the end
    // of the text, the character span is empty, {count, count}.
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        const glong count = char_count(d->node.text);
        const glong at = std::clamp<glong>(offset, 0, count);
        span = {at, std::min(at + 1, count)};
    } else {
        span = line_around(d->node.text, offset);
    }
    if (start != nullptr) *start = static_cast<gint>(span.first);
    if (end != nullptr) *end = static_cast<gint>(span.second);
    return slice(d->node.text, span.first, span.second);
}

gchar* lx_get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    // Every boundary other than a character boundary is mapped to line granularity.
    return lx_get_string_at_offset(
        text, offset, boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR : ATK_TEXT_GRANULARITY_LINE,
        start, end);
}

gint lx_get_n_selections(AtkText*) { return 0; }

void lx_text_init(gpointer iface, gpointer) {
    auto* t = static_cast<AtkTextIface*>(iface);
    t->get_text = lx_get_text;
    t->get_character_count = lx_get_character_count;
    t->get_caret_offset = lx_get_caret_offset;
    t->get_character_at_offset = lx_get_character_at_offset;
    t->get_string_at_offset = lx_get_string_at_offset;
    t->get_text_at_offset = lx_get_text_at_offset;
    t->get_n_selections = lx_get_n_selections;
}

// ---- AtkEditableText: the new text reaches the field in the next frame.

void request_text(NodeData* d, std::string text) {
    // Nothing here changes node.text. The whole new content goes through set_text, and the node
    // changes only when a later snapshot carries it.
    if (d == nullptr || d->defunct || (d->node.states & State::editable) == 0) return;
    if (d->tree->requests().set_text) d->tree->requests().set_text(d->node.id, std::move(text));
}

void lx_set_text_contents(AtkEditableText* text, const gchar* string) {
    request_text(data_of(text), bus_text(string != nullptr ? string : ""));
}

void lx_insert_text(AtkEditableText* text, const gchar* string, gint length, gint* position) {
    NodeData* d = data_of(text);
    if (d == nullptr || string == nullptr) return;
    // A negative length means the string ends at its NUL.
    const std::string inserted = bus_text(length < 0 ? std::string_view(string)
                                                     : std::string_view(string, static_cast<size_t>(length)));
    const std::string& current = d->node.text;
    // The position is clamped into the text. Example: "abc" with "XY" at 1 becomes "aXYbc", and
    // *position advances to 3.
    const glong at = std::clamp<glong>(position != nullptr ? *position : 0, 0, char_count(current));
    const size_t byte = static_cast<size_t>(g_utf8_offset_to_pointer(current.c_str(), at) - current.c_str());
    std::string changed = current.substr(0, byte) + inserted + current.substr(byte);
    if (position != nullptr) *position = static_cast<gint>(at + char_count(inserted));
    request_text(d, std::move(changed));
}

void lx_delete_text(AtkEditableText* text, gint start, gint end) {
    NodeData* d = data_of(text);
    if (d == nullptr) return;
    const std::string& current = d->node.text;
    const glong count = char_count(current);
    // A negative or too-large end means the end of the text. Example: "abcdef" with (1,3) requests
    // "adef".
    if (end < 0 || end > count) end = static_cast<gint>(count);
    start = std::clamp<gint>(start, 0, end);
    const size_t from = static_cast<size_t>(g_utf8_offset_to_pointer(current.c_str(), start) - current.c_str());
    const size_t to = static_cast<size_t>(g_utf8_offset_to_pointer(current.c_str(), end) - current.c_str());
    request_text(d, current.substr(0, from) + current.substr(to));
}

void lx_editable_text_init(gpointer iface, gpointer) {
    auto* t = static_cast<AtkEditableTextIface*>(iface);
    t->set_text_contents = lx_set_text_contents;
    t->insert_text = lx_insert_text;
    t->delete_text = lx_delete_text;
}

// ---- AtkAction: one action, carried out by the next frame.

gint lx_get_n_actions(AtkAction*) { return 1; }

gboolean lx_do_action(AtkAction* action, gint index) {
    NodeData* d = data_of(action);
    // Only index 0 exists; the activation is carried out by whoever handles the request.
    if (d == nullptr || d->defunct || index != 0) return FALSE;
    if (d->tree->requests().request) d->tree->requests().request(d->node.id, Request::activate);
    return TRUE;
}

const gchar* lx_get_action_name(AtkAction* action, gint index) {
    NodeData* d = data_of(action);
    return d != nullptr && index == 0 ? d->node.action_name.c_str() : nullptr;
}

const gchar* lx_get_action_description(AtkAction*, gint) { return nullptr; }

void lx_action_init(gpointer iface, gpointer) {
    auto* a = static_cast<AtkActionIface*>(iface);
    a->get_n_actions = lx_get_n_actions;
    a->do_action = lx_do_action;
    a->get_name = lx_get_action_name;
    // The same name is returned as the localized name.
    a->get_localized_name = lx_get_action_name;
    a->get_description = lx_get_action_description;
}

// ---- AtkValue (read only)

void set_double(GValue* value, double v) {
    // A GValue that is already initialized is unset first, because g_value_init expects an
    // uninitialized value.
    if (G_IS_VALUE(value)) g_value_unset(value);
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, v);
}

void lx_get_current_value(AtkValue* value, GValue* out) {
    NodeData* d = data_of(value);
    set_double(out, d != nullptr ? d->node.value : 0.0);
}
void lx_get_maximum_value(AtkValue* value, GValue* out) {
    NodeData* d = data_of(value);
    set_double(out, d != nullptr ? d->node.maximum : 0.0);
}
void lx_get_minimum_value(AtkValue* value, GValue* out) {
    NodeData* d = data_of(value);
    set_double(out, d != nullptr ? d->node.minimum : 0.0);
}
void lx_get_minimum_increment(AtkValue*, GValue* out) { set_double(out, 1.0); }

void lx_get_value_and_text(AtkValue* value, gdouble* out, gchar** text) {
    NodeData* d = data_of(value);
    const double v = d != nullptr ? d->node.value : 0.0;
    if (out != nullptr) *out = v;
    // Formatted with %g: 2.5 becomes "2.5" and 1000000 becomes "1e+06".
    if (text != nullptr) *text = g_strdup_printf("%g", v);
}

AtkRange* lx_get_range(AtkValue* value) {
    NodeData* d = data_of(value);
    return d != nullptr ? atk_range_new(d->node.minimum, d->node.maximum, nullptr) : nullptr;
}

gdouble lx_get_increment(AtkValue*) { return 1.0; }

void lx_value_init(gpointer iface, gpointer) {
    auto* v = static_cast<AtkValueIface*>(iface);
    v->get_current_value = lx_get_current_value;
    v->get_maximum_value = lx_get_maximum_value;
    v->get_minimum_value = lx_get_minimum_value;
    v->get_minimum_increment = lx_get_minimum_increment;
    v->get_value_and_text = lx_get_value_and_text;
    v->get_range = lx_get_range;
    v->get_increment = lx_get_increment;
}

// ---- Types: one per combination of interfaces.

GType base_type() {
    // Registered once, through a static local initializer. Every object, whatever its interfaces,
    // implements AtkComponent.
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(LxAccessibleClass);
        info.class_init = lx_class_init;
        info.instance_size = sizeof(LxAccessible);
        info.instance_init = lx_instance_init;
        GType t = g_type_register_static(ATK_TYPE_OBJECT, "LorvexAccessible", &info, GTypeFlags(0));
        GInterfaceInfo component{lx_component_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        return t;
    }();
    return type;
}

GType type_for(uint8_t interfaces) {
    static std::mutex mutex;
    static std::array<GType, 16> types{};
    // The low four bits index a cache of 16 types, and zero means the base type. Example: text and
    // action give "LorvexAccessibleTextAction". Each combination gets a distinct name, which type
    // registration needs.
    interfaces &= 0x0F;
    if (interfaces == 0) return base_type();
    // The mutex guards both the cache lookup and the registration, so a combination is registered
    // only once.
    std::lock_guard<std::mutex> lock(mutex);
    if (types[interfaces] != 0) return types[interfaces];
    char name[64];
    std::snprintf(name, sizeof name, "LorvexAccessible%s%s%s%s", (interfaces & Interface::text) ? "Text" : "",
                  (interfaces & Interface::editable_text) ? "Editable" : "",
                  (interfaces & Interface::action) ? "Action" : "", (interfaces & Interface::value) ? "Value" : "");
    GTypeInfo info{};
    info.class_size = sizeof(LxAccessibleClass);
    info.instance_size = sizeof(LxAccessible);
    GType t = g_type_register_static(base_type(), name, &info, GTypeFlags(0));
    if (interfaces & Interface::text) {
        GInterfaceInfo i{lx_text_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_TEXT, &i);
    }
    if (interfaces & Interface::editable_text) {
        GInterfaceInfo i{lx_editable_text_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_EDITABLE_TEXT, &i);
    }
    if (interfaces & Interface::action) {
        GInterfaceInfo i{lx_action_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_ACTION, &i);
    }
    if (interfaces & Interface::value) {
        GInterfaceInfo i{lx_value_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_VALUE, &i);
    }
    types[interfaces] = t;
    return t;
}

AtkObject* create_object(AtkTree* tree, const Node& node) {
    auto* object = static_cast<LxAccessible*>(g_object_new(type_for(node.interfaces), nullptr));
    // The object starts fresh, with no parent or children. The tree's map, not NodeData, holds the
    // reference g_object_new returned.
    object->data = new NodeData{tree, node, nullptr, {}, false, true};
    return ATK_OBJECT(object);
}

bool contains(const std::vector<AtkObject*>& list, AtkObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

// New children for `parent`; signals what came and went.
void set_children(AtkObject* parent, std::vector<AtkObject*> now) {
    NodeData* d = data_of(parent);
    // An equal list emits nothing. Otherwise every child in the new list is re-pointed at this
    // parent.
    if (d->children == now) return;
    std::vector<AtkObject*> before = std::move(d->children);
    d->children = std::move(now);
    const auto& after = d->children;
    for (AtkObject* child : after) data_of(child)->parent = parent;
    if (d->fresh) return;
    // Removals use indexes in the old list and additions indexes in the new one. Example: [A,B,C]
    // to [A,C,D] removes B at 1 and adds D at 2.
    for (size_t i = 0; i < before.size(); ++i)
        if (!contains(after, before[i]))
            g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i), before[i]);
    for (size_t i = 0; i < after.size(); ++i)
        if (!contains(before, after[i]))
            g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), after[i]);
}

// Takes the node's new values; signals what changed.
void update_object(AtkObject* object, const Node& node) {
    NodeData* d = data_of(object);
    // The old node is kept so each field can be compared with the new one.
    const Node before = std::move(d->node);
    d->node = node;
    if (before.role != node.role) g_object_notify(G_OBJECT(object), "accessible-role");
    if (before.name != node.name) g_object_notify(G_OBJECT(object), "accessible-name");
    if (before.description != node.description) g_object_notify(G_OBJECT(object), "accessible-description");
    if ((node.interfaces & Interface::text) != 0) {
        // A text change is reported as removing the whole old text and inserting the whole new
        // text, not as a diff.
        if (before.text != node.text) {
            if (!before.text.empty())
                g_signal_emit_by_name(object, "text-remove", 0, static_cast<gint>(char_count(before.text)),
                                      before.text.c_str());
            if (!node.text.empty())
                g_signal_emit_by_name(object, "text-insert", 0, static_cast<gint>(char_count(node.text)),
                                      node.text.c_str());
        }
        if (before.caret != node.caret && node.caret >= 0)
            g_signal_emit_by_name(object, "text-caret-moved", node.caret);
    }
    if ((node.interfaces & Interface::value) != 0 && before.value != node.value)
        g_object_notify(G_OBJECT(object), "accessible-value");
    // XOR leaves only the changed bits. Example: 0b0011 to 0b0110 flips 0b0101, so one state is
    // reported off and another on.
    const uint32_t flipped = before.states ^ node.states;
    for (const auto& [bit, state] : kStates)
        if ((flipped & bit) != 0) atk_object_notify_state_change(object, state, (node.states & bit) != 0);
}

// Readers may hold the object past this point: it must not lead them to
// its former parent, its children or the tree.
void retire(AtkObject* object) {
    // Drops no reference; the caller still owns it and releases it afterwards.
    NodeData* d = data_of(object);
    d->defunct = true;
    d->parent = nullptr;
    d->children.clear();
}

}  // namespace

// The root is the application object. It is not in objects_, and top-level snapshot nodes become
// its children.
AtkTree::AtkTree(std::string_view application_name, Requests requests) : requests_(std::move(requests)) {
    Node application;
    application.role = Role::application;
    application.name = bus_text(application_name);
    root_ = create_object(this, application);
}

AtkTree::~AtkTree() {
    // Every object is marked defunct before any reference is dropped, so objects that readers
    // still hold stop pointing at this tree.
    for (auto& [id, object] : objects_) retire(object);
    retire(root_);
    for (auto& [id, object] : objects_) g_object_unref(object);
    g_object_unref(root_);
}

AtkObject* AtkTree::find(uint32_t id) const {
    auto it = objects_.find(id);
    // An unknown id gives null.
    return it == objects_.end() ? nullptr : it->second;
}

void AtkTree::apply(const Snapshot& snapshot) {
    window_x_ = snapshot.window_x;
    window_y_ = snapshot.window_y;
    scale_ = snapshot.scale;
    const size_t n = snapshot.nodes.size();
    std::vector<AtkObject*> objects(n);
    std::unordered_map<uint32_t, AtkObject*> next;
    next.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Node& node = snapshot.nodes[i];
        if (next.count(node.id) != 0) continue;  // the recorder keeps identities apart
        AtkObject* object = nullptr;
        auto it = objects_.find(node.id);
        // An object's type, and with it its interfaces, is fixed at creation. So a node whose
        // interface bits changed gets a new object, and the old one is left behind in objects_ as
        // gone.
        if (it != objects_.end() && data_of(it->second)->node.interfaces == node.interfaces) {
            object = it->second;
            // Reused objects are erased from the old map, so whatever remains afterwards is
            // exactly what disappeared.
            objects_.erase(it);
            update_object(object, node);
        } else {
            object = create_object(this, node);
        }
        next.emplace(node.id, object);
        objects[i] = object;
    }
    std::vector<AtkObject*> gone;
    gone.reserve(objects_.size());
    for (auto& [id, object] : objects_) gone.push_back(object);
    objects_.swap(next);

    std::vector<std::vector<AtkObject*>> children(n);
    std::vector<AtkObject*> top;
    for (size_t i = 0; i < n; ++i) {
        if (objects[i] == nullptr) continue;
        const int32_t parent = snapshot.nodes[i].parent;
        // A parent must come earlier in the snapshot, which also rules out cycles. Otherwise,
        // including when the parent was a skipped duplicate, the node becomes a child of the root.
        if (parent >= 0 && static_cast<size_t>(parent) < i && objects[static_cast<size_t>(parent)] != nullptr)
            children[static_cast<size_t>(parent)].push_back(objects[i]);
        else
            top.push_back(objects[i]);
    }
    // Child lists are set while new objects are still fresh, so objects readers have never seen
    // produce no add or remove signals.
    set_children(root_, std::move(top));
    for (size_t i = 0; i < n; ++i)
        if (objects[i] != nullptr) set_children(objects[i], std::move(children[i]));

    for (AtkObject* object : objects)
        if (object != nullptr) data_of(object)->fresh = false;
    data_of(root_)->fresh = false;
    // All leaving objects are retired before any signal goes out, so a reader reacting to one sees
    // every removed object as defunct.
    for (AtkObject* object : gone) retire(object);
    for (AtkObject* object : gone) {
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        // Drops the reference that the old map held.
        g_object_unref(object);
    }
}

}  // namespace lorvex::gui::access
