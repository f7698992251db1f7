// Texture fonts: strings laid out with Xft, rendered white on black into a
// pixmap, reduced to one intensity channel and uploaded as one mipmapped
// power-of-two texture each; and labels drawn from them over a GL frame as
// single textured quads, through a small most-recently-used cache.
//
// Strings may carry a little markup: a newline starts a new line (a second
// newline in a row only half a line), a tab moves to the next stop of 7
// "m" widths, and "[" before a digit lowers what follows by 30 percent of
// the line height until the next "]" or newline.
//
// The layout and the texture-size arithmetic are pure
// (texture_layout_markup, texture_size_for) so that they can be checked
// without a display; the rest needs the X display and, for textures and
// labels, a current GL context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

// One cached string texture, owned by its font.
struct TextureCacheEntry {
  std::string text;    // empty while the entry is being filled
  GLuint texture;      // made once per entry, reused when recycled
  XCharStruct metrics; // of text
  int32_t tex_width;   // texture size in string pixels
  int32_t tex_height;
  TextureCacheEntry *next;
};

struct TextureFontRecord {
  Display *display;       // null on Wayland
  XftFont *xft_font;      // on X
  void *ft_face;          // on Wayland: the FreeType face (texfont_wayland.cpp)
  int ascent, descent;    // of the font, pixels
  int cache_limit;          // the cache holds cache_limit + 1 entries
  TextureCacheEntry *cache; // most recently used first
  int drop_shadow;
  int shader_tried;
  int prefers_glsl;
  int shaders_active;
  int has_vertex_array;
  GLuint program;
  GLuint vertex_array;
  GLuint position_buffer, texcoord_buffer, index_buffer;
  GLint coord_location, tex_location;
  GLint proj_location, color_location, sampler_location;
};

// Position codes of print_texture_label.
constexpr int TEXTURE_LABEL_CENTER = 0;
constexpr int TEXTURE_LABEL_TOP_LEFT = 1;
constexpr int TEXTURE_LABEL_BOTTOM_LEFT = 2;

// Cache size when texFontCacheSize is unset or not positive.
constexpr int TEXTURE_FONT_DEFAULT_CACHE = 30;

// Opens the font list of the resource resource_name (class "Font") on the
// display's default screen, falling back to more common fonts with a
// message; ends the program (status 1) when even the last resort cannot
// be opened. Never null.
TextureFontRecord *load_texture_font(Display *display,
                                     const char *resource_name);
// Needs the GL context current once textures or shaders exist.
void free_texture_font(TextureFontRecord *font);

// Each output may be null.
void texture_string_metrics(TextureFontRecord *font, const char *string,
                            XCharStruct *metrics, int *font_ascent,
                            int *font_descent);
// Renders string into the texture bound to GL_TEXTURE_2D, with mipmaps.
// Each output may be null; the size is in string pixels.
void string_to_texture(TextureFontRecord *font, const char *string,
                       XCharStruct *metrics, int32_t *tex_width,
                       int32_t *tex_height);
// Filters, wrap modes and blending for string quads.
void enable_texture_string_parameters(TextureFontRecord *font);
// X only: a new pixmap on the first screen's root holding the string white
// on black, with its size (each at least 1) and metrics.
Pixmap render_string_pixmap(TextureFontRecord *font, const char *string,
                            XCharStruct *metrics, int *width, int *height);

// Draws string in window pixels in the current GL colour at the given
// position code (aborts on any other), leaving the caller's GL state as it
// was. The window's GL context must be current; display is not consulted.
void print_texture_label(Display *display, TextureFontRecord *font,
                         int window_width, int window_height, int position,
                         const char *string);

// Smallest power of two >= n; 1 for n <= 1.
int32_t to_pow2(int32_t n);

// The pure parts.

// How the layout measures and (optionally) draws one segment of a string.
struct TextureLayoutOps {
  void *closure;
  void (*extents)(void *closure, const char *text, int length,
                  XGlyphInfo *out);
  // Null when only measuring. (x, y) is the segment's pen position with the
  // lowering included, y downwards from the first baseline.
  void (*draw)(void *closure, const char *text, int length, int x, int y);
};

// Lays the markup out for a font whose ascent plus descent is line_height
// and returns the string's metrics from the first baseline's origin.
XCharStruct texture_layout_markup(const char *string, int line_height,
                                  const TextureLayoutOps &ops);

// Texture size for a w x h string under a maximum texture size: tw x th
// texels (powers of two, halved until they fit) sampled every scale pixels.
struct TextureSize {
  int32_t tw, th;
  int32_t scale;
};
TextureSize texture_size_for(int32_t w, int32_t h, int32_t max_texture_size);

// Label origin (first baseline, y upwards from the bottom) for a position
// code 0..2; false for any other code.
bool texture_label_origin(int position, int window_width, int window_height,
                          const XCharStruct &metrics, int font_ascent, int *x,
                          int *y);

// Where labels at a corner go when the window is one picture that several
// outputs show and its corner may lie off every output: the rectangle, in
// window pixels with y upwards, whose corner they take instead. A width of
// 0, the default, is the whole window. Process-wide; the host sets it
// before it draws such a picture.
struct TextureLabelArea {
  int x, y, width, height;
};
void texture_label_set_area(int position, TextureLabelArea area);
// texture_label_origin within the position's area.
bool texture_label_anchor(int position, int window_width, int window_height,
                          const XCharStruct &metrics, int font_ascent, int *x,
                          int *y);

// The part of the window a label is drawn through, in window pixels with y
// upwards: the whole window when the driver's largest viewport (max_width x
// max_height; 0 or less: no limit) covers it, otherwise a viewport of the
// largest size around the label's anchor, kept inside the window. Drawn
// with a projection onto the same rectangle, the label keeps its size and
// place instead of being squeezed by the driver's clamp.
struct TextureLabelViewport {
  int x, y, width, height;
};
TextureLabelViewport texture_label_viewport(int window_width,
                                            int window_height, int max_width,
                                            int max_height, int anchor_x,
                                            int anchor_y);
