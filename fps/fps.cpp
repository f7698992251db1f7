// The meter's start and end whatever the window system: the settings it
// reads, and its drawing side opened and closed by the window system's
// file.
#include "fps/fps.h"

#include "base/host.h"
#include "base/resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

FpsMeter *fps_init(Display *dpy, Window window) {
  if (!get_boolean_resource(dpy, "doFPS", "DoFPS"))
    return nullptr;
  // A sibling mode of the collection that never shows the meter.
  if (progname && strcasecmp(progname, "Faultpage") == 0)
    return nullptr;

  int top = get_boolean_resource(dpy, "fpsTop", "FPSTop");
  auto *m = static_cast<FpsMeter *>(calloc(1, sizeof(FpsMeter)));
  if (!m)
    abort();
  m->display = dpy;
  m->window = window;
  m->solid = get_boolean_resource(dpy, "fpsSolid", "FPSSolid");
  m->x = FPS_MARGIN;
  m->y = FPS_MARGIN;
  fps_open_drawing(m, top != 0);
  snprintf(m->text, sizeof m->text, "%s", FPS_INITIAL_TEXT);
  return m;
}

void fps_free(FpsMeter *m) {
  if (!m)
    return;
  fps_close_drawing(m);
  free(m);
}
