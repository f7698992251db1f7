// Texture fonts on Wayland: FreeType through fontconfig, with no server to
// ask for the resolution or the buffer's scale.
#pragma once

// Resolution of the font sizes when the "Xft.dpi" resource gives none.
constexpr double TEXT_WAYLAND_DEFAULT_DPI = 96.0;

// Buffer pixels per surface unit of the surface drawn next (the output's
// scale), so that text keeps its size on a scaled output. The host sets it
// before it starts or draws the mode on a surface; a font opened at
// another scale is opened again at this one when it next draws.
void text_wayland_set_scale(double scale);
