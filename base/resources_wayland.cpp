// The resource accessors' Wayland side: the database the host built from
// the command line and the resource files, and colours as 24-bit true
// colour pixels (0xRRGGBB), which is what the surfaces hold.
#include "base/resources.h"

#include <cstdio>
#include <cstdlib>

#include "base/host.h"
#include "base/host_wayland.h"
#include "base/message_text.h"

XrmDatabase host_wayland_database = nullptr;

XrmDatabase host_resource_database(Display *) { return host_wayland_database; }

uint32_t get_pixel_resource(Display *dpy, Colormap, const char *name,
                            const char *res_class) {
  bool background = host_pixel_fallback_background(res_class);
  if (char *raw = get_string_resource(dpy, name, res_class)) {
    std::string text = host_trimmed_color(raw);
    free(raw);
    unsigned short r, g, b;
    if (host_parse_color(text.c_str(), &r, &g, &b))
      return static_cast<uint32_t>((r >> 8) << 16 | (g >> 8) << 8 | (b >> 8));
    fprintf(stderr, "%s: can't parse color %s: using %s.\n", progname,
            host_message_text(text.c_str()).c_str(),
            background ? "black" : "white");
  }
  return background ? 0 : 0xFFFFFF;
}
