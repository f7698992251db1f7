// The resource accessors' X side: the toolkit's database, and colours
// parsed and allocated by the server.
#include "base/resources.h"

#include <X11/Intrinsic.h>
#include <cstdio>
#include <cstdlib>

#include "base/host.h"

// Turns a colour resource into a pixel of the caller's colormap. The text comes from the toolkit's
// database through get_string_resource, then Xlib parses and allocates it; an absent, unparsable
// or unallocatable colour falls through to black or white.
XrmDatabase host_resource_database(Display *dpy) {
  return dpy ? XtDatabase(dpy) : nullptr;
}

uint32_t get_pixel_resource(Display *dpy, Colormap cmap, const char *name,
                            const char *res_class) {
  bool background = host_pixel_fallback_background(res_class);
  const char *fallback = background ? "black" : "white";

  if (char *raw = get_string_resource(dpy, name, res_class)) {
    std::string text = host_trimmed_color(raw);
    free(raw);
    XColor color;
    if (!XParseColor(dpy, cmap, text.c_str(), &color)) {
      // Left without a newline, because the shared "using" line below completes either failure
      // message.
      fprintf(stderr, "%s: can't parse color %s", progname, text.c_str());
    } else if (XAllocColor(dpy, cmap, &color)) {
      return static_cast<uint32_t>(color.pixel);
    } else {
      fprintf(stderr, "%s: couldn't allocate color %s", progname,
              text.c_str());
    }
    fprintf(stderr, ": using %s.\n", fallback);
  }

  // The fallback is built from channel values, so it needs no name parsing, but its allocation can
  // still fail.
  XColor color = {};
  color.red = color.green = color.blue = background ? 0 : 65535;
  color.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(dpy, cmap, &color))
    return static_cast<uint32_t>(color.pixel);
  fprintf(stderr, "%s: couldn't allocate %s either!\n", progname, fallback);
  return 0;
}
