#pragma once

// The frame is composed with premultiplied alpha: source + destination ×
// (1 − alpha). The painter's colours are premultiplied already (in linear
// light, so a channel may exceed its alpha); ImGui's own colours are
// straight and are premultiplied here after the frame was built, so its
// widgets look exactly as they would under straight blending.
// Needs no window system (the headless tests run it): the renderer's
// blending comes from the window shell.

#include <imgui.h>

namespace lorvex::gui {

// Installs the conversion on the current context: each frame's draw data is
// premultiplied when the frame is rendered, and `blend`, drawn at the front
// of the frame, switches the renderer to premultiplied blending (the window
// shell's, as only it knows the renderer).
void install_premultiplied_rendering(ImDrawCallback blend);

// The vertices [begin, end) of `list` carry premultiplied colours (the
// painter's shapes); they are left as they are.
void note_premultiplied_vertices(ImDrawList* list, int begin, int end);

// Premultiplies the straight colours of `data`; the noted ranges are kept,
// except that their fully transparent vertices (anti-aliasing fringes) lose
// their colour, as a premultiplied colour at alpha 0 has none.
void premultiply_draw_data(ImDrawData* data);

// The font atlas as the renderer must receive it: white glyphs whose colour
// is their coverage. Safe to run on an atlas already converted.
void premultiply_font_atlas(ImFontAtlas* atlas);

}  // namespace lorvex::gui
