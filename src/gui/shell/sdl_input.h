#pragma once

// SDL's input events in the form the input queue takes.

#include <SDL.h>

#include "gui/shell/input_queue.h"

namespace lorvex::gui {

// False for events that are no input.
bool to_input_event(const SDL_Event& event, InputEvent& input);

}  // namespace lorvex::gui
