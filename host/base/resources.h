// Resource accessors over the X resource database, and the time-stamped
// message prefix. Names are looked up as progname.NAME, classes as
// progclass.CLASS. Absent resources give a neutral value silently; malformed
// ones give the same value and one line on stderr.
#pragma once

#include <X11/Xlib.h>
#include <cstddef>
#include <cstdint>

// A new heap copy (free with free()), or null.
char *get_string_resource(Display *, const char *name, const char *res_class);
int get_boolean_resource(Display *, const char *name, const char *res_class);
int get_integer_resource(Display *, const char *name, const char *res_class);
double get_float_resource(Display *, const char *name, const char *res_class);
uint32_t get_pixel_resource(Display *, Colormap, const char *name,
                            const char *res_class);

// "progname: HH:MM:SS" in a static buffer that each call overwrites.
const char *blurb();

struct tm;
// The blurb text for a program name and a local time: at most 40
// characters of the name, ": ", HH:MM:SS.
void host_format_blurb(char *buf, size_t size, const char *name,
                       const struct tm *when);
