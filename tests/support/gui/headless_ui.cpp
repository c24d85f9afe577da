/*
 * Drives a Dear ImGui context without a window for tests. The constructor makes its own context,
 * maps ImGui's keys onto small synthetic indices and points the clipboard at a string member; the
 * destructor restores whichever context was current before. Input reaches a frame in two ways:
 * press, click and the like write io state directly, while deliver() queues window-system events
 * that frame() applies just before NewFrame. After the body is built and rendered, frame() clears
 * the input meant to last one frame, and run_until_idle repeats frames while events wait or the
 * pacer reports another frame due.
 */
#include "support/gui/headless_ui.h"

#include <imgui_internal.h>

#include "gui/accessibility/accessibility.h"
#include "gui/text/fonts.h"
#include "gui/widgets/ui.h"

namespace lorvex::test {

namespace {
// Indices into io.KeysDown for the synthetic keyboard.
enum : int { kUp = 1, kDown, kEnter, kEscape, kBackspace, kLeft, kRight, kTab, kHome, kEnd, kDelete,
             kA, kC, kV, kX, kY, kZ, kPageUp, kPageDown, kSpace, kInsert, kKeypadEnter, kCtrl, kShift };
}  // namespace

HeadlessUi::HeadlessUi(float width, float height) {
    // Kept so the destructor can make it current again.
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from saving settings or logs to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_UpArrow] = kUp;
    io.KeyMap[ImGuiKey_DownArrow] = kDown;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    io.KeyMap[ImGuiKey_Backspace] = kBackspace;
    io.KeyMap[ImGuiKey_LeftArrow] = kLeft;
    io.KeyMap[ImGuiKey_RightArrow] = kRight;
    io.KeyMap[ImGuiKey_Tab] = kTab;
    io.KeyMap[ImGuiKey_Home] = kHome;
    io.KeyMap[ImGuiKey_End] = kEnd;
    io.KeyMap[ImGuiKey_Delete] = kDelete;
    io.KeyMap[ImGuiKey_A] = kA;
    io.KeyMap[ImGuiKey_C] = kC;
    io.KeyMap[ImGuiKey_V] = kV;
    io.KeyMap[ImGuiKey_X] = kX;
    io.KeyMap[ImGuiKey_Y] = kY;
    io.KeyMap[ImGuiKey_Z] = kZ;
    io.KeyMap[ImGuiKey_PageUp] = kPageUp;
    io.KeyMap[ImGuiKey_PageDown] = kPageDown;
    io.KeyMap[ImGuiKey_Space] = kSpace;
    io.KeyMap[ImGuiKey_Insert] = kInsert;
    io.KeyMap[ImGuiKey_KeyPadEnter] = kKeypadEnter;
    // -FLT_MAX is ImGui's mark for no mouse position, so nothing is hovered until a test moves the
    // pointer.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // A clipboard of its own stands for the desktop's.
    io.ClipboardUserData = this;
    // Captureless lambdas convert to the function pointers ImGui expects; the user data pointer
    // leads back to this object.
    io.GetClipboardTextFn = [](void* user) {
        return static_cast<HeadlessUi*>(user)->clipboard_.c_str();
    };
    io.SetClipboardTextFn = [](void* user, const char* text) {
        static_cast<HeadlessUi*>(user)->clipboard_ = text;
    };
    gui::install_clipboard_mapping();
    gui::load_fonts();
    upload_fonts();
}

// Asking for the RGBA pixels makes ImGui build the atlas; with no GPU the pixels are not used
// further.
void HeadlessUi::upload_fonts() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// The context is destroyed first, then the earlier one is made current again.
HeadlessUi::~HeadlessUi() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
}

// kCtrl and kShift have no KeyMap entry, so they act only through key_event's modifier; 0 is
// returned for any value outside the enum.
int HeadlessUi::key_index(Key key) const {
    switch (key) {
        case Key::up: return kUp;
        case Key::down: return kDown;
        case Key::enter: return kEnter;
        case Key::escape: return kEscape;
        case Key::backspace: return kBackspace;
        case Key::a: return kA;
        case Key::c: return kC;
        case Key::v: return kV;
        case Key::x: return kX;
        case Key::left: return kLeft;
        case Key::right: return kRight;
        case Key::home: return kHome;
        case Key::end: return kEnd;
        case Key::ctrl: return kCtrl;
        case Key::shift: return kShift;
        case Key::tab: return kTab;
    }
    return 0;
}

void HeadlessUi::frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    // Between frames as the framework does: before the frame for a new pixel
    // density, after it for the characters it drew first (with a repaint).
    if (gui::refresh_fonts()) upload_fonts();
    // Queued events go into io before NewFrame so this frame already sees them.
    queue_.apply_frame(ImGui::GetIO());
    ImGui::NewFrame();
    gui::begin_panel_layout();
    gui::access::begin_frame();
    body();
    gui::access::end_frame("lorvex — headless", 0, 0, 1.0f, true);
    ImGui::Render();
    pacer_.frame_done(ImGui::GetDrawData());
    ++frames_;
    if (gui::refresh_fonts()) {
        upload_fonts();
        ++repaints_requested_;
    }
    // Input meant for one frame is undone here: keys from press(), all modifiers, a click's button
    // and the wheel; mouse_down's button stays down until mouse_up().
    ImGuiIO& io = ImGui::GetIO();
    for (int index : keys_to_release_) io.KeysDown[index] = false;
    keys_to_release_.clear();
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
    if (release_mouse_after_frame_) {
        io.MouseDown[0] = false;
        release_mouse_after_frame_ = false;
    }
    io.MouseWheel = 0;
}

void HeadlessUi::press(Key key, bool ctrl, bool shift) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    int index = key_index(key);
    // ImGui samples keys once per frame: it must see the release of an
    // earlier press before a new press counts.
    if (io.KeysDownDuration[index] >= 0.0f) frame([] {});
    // Example: press, frame, press again: after that frame the key's duration is still at least 0,
    // so an empty frame first lets ImGui see it up, and the second press counts.
    io.KeysDown[index] = true;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    keys_to_release_.push_back(index);
}

// Events queue up until frames apply them; run_until_idle keeps running frames while the queue is
// not empty.
void HeadlessUi::deliver(std::vector<gui::InputEvent> events) {
    for (gui::InputEvent& event : events) queue_.push(std::move(event));
    pacer_.wake();
}

gui::InputEvent HeadlessUi::key_event(Key key, bool down) const {
    gui::InputEvent event;
    event.kind = gui::InputEvent::Kind::key;
    event.key = key_index(key);
    event.down = down;
    // Only ctrl and shift carry a modifier; other keys keep the event's default.
    if (key == Key::ctrl) event.modifier = gui::Modifier::ctrl;
    if (key == Key::shift) event.modifier = gui::Modifier::shift;
    return event;
}

gui::InputEvent HeadlessUi::text_event(const std::string& utf8) {
    gui::InputEvent event;
    event.kind = gui::InputEvent::Kind::text;
    event.text = utf8;
    return event;
}

gui::InputEvent HeadlessUi::pointer_event(float x, float y) {
    gui::InputEvent event;
    event.kind = gui::InputEvent::Kind::pointer_move;
    event.x = x;
    event.y = y;
    return event;
}

gui::InputEvent HeadlessUi::button_event(float x, float y, bool down) {
    gui::InputEvent event;
    event.kind = gui::InputEvent::Kind::button;
    event.x = x;
    event.y = y;
    event.down = down;
    return event;
}

// The limit ends the loop even if the pacer keeps asking for frames; a return equal to `limit`
// means the loop stopped before going idle.
int HeadlessUi::run_until_idle(const std::function<void()>& body, int limit) {
    int ran = 0;
    while (ran < limit && (!queue_.empty() || pacer_.frame_due())) {
        frame(body);
        ++ran;
    }
    return ran;
}

void HeadlessUi::type(const std::string& utf8) {
    ImGui::SetCurrentContext(context_);
    gui::add_text_input(utf8);
}

void HeadlessUi::move_pointer(float x, float y) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void HeadlessUi::click(float x, float y) {
    move_pointer(x, y);
    ImGui::GetIO().MouseDown[0] = true;
    release_mouse_after_frame_ = true;
}

// No release is scheduled, so the button stays down across frames until mouse_up(), as a drag
// needs.
void HeadlessUi::mouse_down(float x, float y) {
    move_pointer(x, y);
    ImGui::GetIO().MouseDown[0] = true;
}

void HeadlessUi::mouse_up() {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[0] = false;
}

// Reset to 0 after the next frame, so one call scrolls once.
void HeadlessUi::scroll_wheel(float lines) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseWheel = lines;
}

}  // namespace lorvex::test
