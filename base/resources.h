// Resource accessors over the X resource database, and the time-stamped
// message prefix. Names are looked up as progname.NAME, classes as
// progclass.CLASS. Absent resources give a neutral value silently; malformed
// ones give the same value and one line on stderr.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cstddef>
#include <cstdint>
#include <string>

// A new heap copy (free with free()), or null.
char *get_string_resource(Display *, const char *name, const char *res_class);
int get_boolean_resource(Display *, const char *name, const char *res_class);
int get_integer_resource(Display *, const char *name, const char *res_class);
double get_float_resource(Display *, const char *name, const char *res_class);
uint32_t get_pixel_resource(Display *, Colormap, const char *name,
                            const char *res_class);

// The database the accessors read for a display: the toolkit's on X, the
// one the Wayland host built (the display is null there); null for none.
XrmDatabase host_resource_database(Display *);

// The shared rules of get_pixel_resource: a class ending in "Background"
// falls back to black, any other to white; the value loses its trailing
// blanks but keeps its first character.
bool host_pixel_fallback_background(const char *res_class);
std::string host_trimmed_color(const char *raw);

// A colour as XParseColor reads one without a server: "#" with 1 to 4 hex
// digits a channel, "rgb:R/G/B" with 1 to 4 hex digits each, or a name
// from the X colour database (rgb.txt; case and blanks ignored). 16-bit
// channels; false when it reads as none of these.
bool host_parse_color(const char *text, unsigned short *red,
                      unsigned short *green, unsigned short *blue);

// "progname: HH:MM:SS" in a static buffer that each call overwrites.
const char *blurb();

struct tm;
// The blurb text for a program name and a local time: at most 40
// characters of the name, ": ", HH:MM:SS.
void host_format_blurb(char *buf, size_t size, const char *name,
                       const struct tm *when);
