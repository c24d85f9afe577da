/*
 * Turns one SDL event into the input queue's InputEvent, filling only the fields that the event's
 * kind uses, and returns false for any event or button it does not map. Fields of other kinds are
 * left as they were, so the caller must read only those matching `kind`.
 */
#include "gui/shell/sdl_input.h"

namespace lorvex::gui {

bool to_input_event(const SDL_Event& event, InputEvent& input) {
    using Kind = InputEvent::Kind;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            input.kind = Kind::key;
            input.key = event.key.keysym.scancode;
            input.down = event.type == SDL_KEYDOWN;
            // Only the eight modifier scancodes set `modifier`; for any other key it keeps
            // whatever value `input` already held.
            switch (event.key.keysym.scancode) {
                case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: input.modifier = Modifier::ctrl; break;
                case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: input.modifier = Modifier::shift; break;
                case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: input.modifier = Modifier::alt; break;
                case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI: input.modifier = Modifier::super; break;
                default: break;
            }
            return true;
        }
        case SDL_TEXTINPUT:
            input.kind = Kind::text;
            input.text = event.text.text;
            return true;
        case SDL_MOUSEMOTION:
            input.kind = Kind::pointer_move;
            input.x = static_cast<float>(event.motion.x);
            input.y = static_cast<float>(event.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            input.kind = Kind::button;
            input.down = event.type == SDL_MOUSEBUTTONDOWN;
            input.x = static_cast<float>(event.button.x);
            input.y = static_cast<float>(event.button.y);
            // Buttons are renumbered to 0–4 (left, right, middle, X1, X2); any other button is
            // rejected even though the kind, state and position were already written.
            switch (event.button.button) {
                case SDL_BUTTON_LEFT: input.button = 0; break;
                case SDL_BUTTON_RIGHT: input.button = 1; break;
                case SDL_BUTTON_MIDDLE: input.button = 2; break;
                case SDL_BUTTON_X1: input.button = 3; break;
                case SDL_BUTTON_X2: input.button = 4; break;
                default: return false;
            }
            return true;
        case SDL_MOUSEWHEEL:
            input.kind = Kind::wheel;
            // Only the scroll direction survives, as −1, 0 or 1: a wheel.y of 3 gives 1.0, −2
            // gives −1.0, and 0 stays 0.
            input.x = static_cast<float>((event.wheel.x > 0) - (event.wheel.x < 0));
            input.y = static_cast<float>((event.wheel.y > 0) - (event.wheel.y < 0));
            return true;
        case SDL_WINDOWEVENT:
            // Of the window events, only pointer enter, pointer leave and focus loss count as
            // input.
            switch (event.window.event) {
                case SDL_WINDOWEVENT_ENTER: input.kind = Kind::pointer_enter; return true;
                case SDL_WINDOWEVENT_LEAVE: input.kind = Kind::pointer_leave; return true;
                case SDL_WINDOWEVENT_FOCUS_LOST: input.kind = Kind::focus_lost; return true;
                default: return false;
            }
        default:
            return false;
    }
}

}  // namespace lorvex::gui
