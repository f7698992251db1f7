// Visual queries and the resolution of a visual request on a screen. Every
// list the server returns is freed before the function returns.
#include "gl/visual.h"

#include "base/host.h"
#include "base/resources.h"

#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A visual list from XGetVisualInfo, freed when it goes.
struct VisualInfoList {
  XVisualInfo *items = nullptr;
  int count = 0;
  VisualInfoList(Screen *screen, long mask, XVisualInfo *tmpl) {
    // The constructor fills in the screen and adds VisualScreenMask itself, so a caller sets only
    // the fields its own mask names. It writes to the caller's template, which may be used again
    // for a further search.
    tmpl->screen = screen_number(screen);
    items = XGetVisualInfo(DisplayOfScreen(screen), mask | VisualScreenMask,
                           tmpl, &count);
    // With count at 0 for a failed query, callers can test count alone before they touch items.
    if (!items)
      count = 0;
  }
  ~VisualInfoList() {
    if (items)
      XFree(items);
  }
  // A copy would hold the same items pointer, and the second destructor would free the list again.
  VisualInfoList(const VisualInfoList &) = delete;
  VisualInfoList &operator=(const VisualInfoList &) = delete;
  // The first entry's visual, or null.
  Visual *first_visual() const { return count > 0 ? items[0].visual : nullptr; }
};

// The server's entry for a visual of the screen; aborts when it has none.
XVisualInfo visual_info_or_abort(Screen *screen, Visual *visual) {
  XVisualInfo tmpl = {};
  tmpl.visualid = XVisualIDFromVisual(visual);
  VisualInfoList list(screen, VisualIDMask, &tmpl);
  if (list.count < 1)
    abort();
  // The entry is copied out before the list is freed. Its visual pointer stays good afterwards
  // because Xlib keeps the Visual with the display, not in the list.
  return list.items[0];
}

// "Acceptable" for best_visual_for_screen.
bool usable(Screen *screen, Visual *visual, bool color_only) {
  // The null test must come first, since visual_depth looks up the id of the visual it is given.
  // With color_only, a depth of 1 is refused.
  return visual && (!color_only || visual_depth(screen, visual) >= 2);
}

Visual *depth_one_visual(Screen *screen) {
  XVisualInfo tmpl = {};
  tmpl.depth = 1;
  VisualInfoList list(screen, VisualDepthMask, &tmpl);
  if (list.count > 0 && list.items[0].visual && list.items[0].depth == 1)
    return list.items[0].visual;
  return nullptr;
}

Visual *first_truecolor_of_depth(Screen *screen, int depth) {
  XVisualInfo tmpl = {};
  tmpl.depth = depth;
  tmpl.c_class = TrueColor;
  // The temporary list lives until the end of the full expression, so first_visual reads it before
  // it is freed.
  return VisualInfoList(screen, VisualDepthMask | VisualClassMask, &tmpl)
      .first_visual();
}

// For modes without a GL visual hook of their own: half the deepest depth
// the screen lists (double-buffered visuals were once advertised that way),
// then 12 bits on deep screens, then the deepest TrueColor.
Visual *gl_rule_visual(Screen *screen, bool verbose) {
  int n = 0;
  int *depths = XListDepths(DisplayOfScreen(screen), screen_number(screen), &n);
  // Without a list d is 0, and the halved search then asks for depth 0.
  int d = depths && n > 0 ? depths[n - 1] : 0;
  if (depths)
    XFree(depths);
  // The division is an integer one: a d of 32 searches for depth 16, and a d of 24 for depth 12.
  if (Visual *v = first_truecolor_of_depth(screen, d / 2))
    return v;
  // At a d of 24 the halved search has already asked for 12, so only larger values try it here. A
  // d of 32 therefore tries 16, then 12.
  if (d > 24)
    if (Visual *v = first_truecolor_of_depth(screen, 12))
      return v;
  if (Visual *v = deepest_visual_of_class(screen, TrueColor))
    return v;
  if (Visual *v = best_visual_for_screen(screen, false, false))
    return v;
  if (verbose)
    fprintf(stderr, "%s: no visual suitable for GL.\n", progname);
  return nullptr;
}

// Null means that the request was understood but the screen has nothing for it; callers choose
// their own fallback. verbose governs only the messages for that case. The text must already be
// lower-cased, because visual_parse_name compares it exactly.
Visual *resolve_request(Screen *screen, const char *lowered,
                        bool prefer_writable, bool verbose) {
  VisualRequest request = visual_parse_name(lowered);
  switch (request.kind) {
  case VISUAL_REQUEST_BEST:
    return best_visual_for_screen(screen, prefer_writable, false);
  case VISUAL_REQUEST_DEFAULT:
    return DefaultVisualOfScreen(screen);
  case VISUAL_REQUEST_MONO:
    if (Visual *v = depth_one_visual(screen))
      return v;
    if (verbose)
      fprintf(stderr, "%s: no monochrome visuals.\n", progname);
    return nullptr;
  case VISUAL_REQUEST_GRAY: {
    // prefer_writable only sets which gray class is tried first; the other is still accepted.
    int first = prefer_writable ? GrayScale : StaticGray;
    int second = prefer_writable ? StaticGray : GrayScale;
    if (Visual *v = deepest_visual_of_class(screen, first))
      return v;
    if (Visual *v = deepest_visual_of_class(screen, second))
      return v;
    if (verbose)
      fprintf(stderr, "%s: no GrayScale or StaticGray visuals.\n", progname);
    return nullptr;
  }
  case VISUAL_REQUEST_COLOR: {
    Visual *def = DefaultVisualOfScreen(screen);
    int c = visual_class(screen, def);
    // A default visual that can show colour wins over a deeper one elsewhere on the screen. The
    // class test turns away gray defaults, and the depth test those of one bit.
    if ((c == StaticColor || c == PseudoColor || c == TrueColor ||
         c == DirectColor) &&
        visual_depth(screen, def) >= 2)
      return def;
    if (Visual *v = best_visual_for_screen(screen, prefer_writable, true))
      return v;
    if (verbose)
      fprintf(stderr, "%s: no color visuals.\n", progname);
    return nullptr;
  }
  case VISUAL_REQUEST_GL:
    return gl_rule_visual(screen, verbose);
  case VISUAL_REQUEST_CLASS:
    if (Visual *v = deepest_visual_of_class(screen, request.visual_class))
      return v;
    if (verbose)
      fprintf(stderr, "%s: no visual of class %s.\n", progname, lowered);
    return nullptr;
  case VISUAL_REQUEST_ID:
    if (Visual *v = id_to_visual(screen, request.visual_id))
      return v;
    if (verbose)
      fprintf(stderr, "%s: no visual with id 0x%x.\n", progname,
              static_cast<unsigned>(request.visual_id));
    return nullptr;
  case VISUAL_REQUEST_UNRECOGNIZED:
    break;
  }
  // A name outside the grammar is reported even when verbose is false, and yields the default
  // visual rather than null.
  fprintf(stderr, "%s: unrecognized visual \"%s\".\n", progname, lowered);
  return DefaultVisualOfScreen(screen);
}

} // namespace

int screen_number(Screen *screen) {
  Display *dpy = DisplayOfScreen(screen);
  for (int i = 0; i < ScreenCount(dpy); i++)
    if (ScreenOfDisplay(dpy, i) == screen)
      return i;
  abort();
}

Visual *id_to_visual(Screen *screen, VisualID id) {
  XVisualInfo tmpl = {};
  tmpl.visualid = id;
  return VisualInfoList(screen, VisualIDMask, &tmpl).first_visual();
}

int visual_depth(Screen *screen, Visual *visual) {
  return visual_info_or_abort(screen, visual).depth;
}

int visual_class(Screen *screen, Visual *visual) {
  return visual_info_or_abort(screen, visual).c_class;
}

bool has_writable_cells(Screen *screen, Visual *visual) {
  switch (visual_class(screen, visual)) {
  case GrayScale:
  case PseudoColor:
  case DirectColor:
    return true;
  case StaticGray:
  case StaticColor:
  case TrueColor:
    return false;
  default:
    abort();
  }
}

Visual *deepest_visual_of_class(Screen *screen, int visual_class) {
  XVisualInfo tmpl = {};
  tmpl.c_class = visual_class;
  VisualInfoList list(screen, VisualClassMask, &tmpl);
  if (list.count < 1)
    return nullptr;
  // From the end, so that among complete ties the server's last one stays.
  int best = list.count - 1;
  for (int i = list.count - 1; i >= 0; i--) {
    const XVisualInfo &v = list.items[i];
    const XVisualInfo &b = list.items[best];
    // Both comparisons are strict, so an equal entry met later in the backward walk does not
    // replace best. For (depth, colormap size) entries (24, 256), (24, 256), (16, 64), best goes
    // from index 2 to 1 and stays there.
    if (v.depth > b.depth ||
        (v.depth == b.depth && v.colormap_size > b.colormap_size))
      best = i;
  }
  return list.items[best].visual;
}

Visual *best_visual_for_screen(Screen *screen, bool prefer_writable,
                               bool color_only) {
  // This puts a deep TrueColor ahead of PseudoColor, which otherwise comes first. With an 8-bit
  // PseudoColor and a 24-bit TrueColor on the screen, the result is the TrueColor here, but the
  // PseudoColor when prefer_writable is set.
  if (!prefer_writable) {
    Visual *v = deepest_visual_of_class(screen, TrueColor);
    if (v && visual_depth(screen, v) >= 16)
      return v;
  }
  constexpr int COLOR_CLASSES[] = {PseudoColor, TrueColor, DirectColor,
                                   StaticColor};
  // Class order decides, not depth: the first class with a usable visual ends the search, and
  // depths are compared only within a class.
  for (int c : COLOR_CLASSES) {
    Visual *v = deepest_visual_of_class(screen, c);
    if (usable(screen, v, color_only))
      return v;
  }
  Visual *def = DefaultVisualOfScreen(screen);
  // This is the one place where the function can return null, so callers that pass color_only must
  // handle it.
  if (color_only)
    return visual_depth(screen, def) >= 2 ? def : nullptr;
  if (Visual *v = deepest_visual_of_class(screen, GrayScale))
    return v;
  if (Visual *v = deepest_visual_of_class(screen, StaticGray))
    return v;
  return def;
}

Visual *get_visual(Screen *screen, const char *name, bool prefer_writable,
                   bool verbose) {
  // The name is lower-cased in a copy, as the caller's string is const. A null name is treated
  // like "best".
  char *lowered = name ? strdup(name) : nullptr;
  if (!lowered)
    return best_visual_for_screen(screen, prefer_writable, false);
  for (char *p = lowered; *p; p++)
    if (*p >= 'A' && *p <= 'Z')
      *p = static_cast<char>(*p - 'A' + 'a');
  Visual *v = resolve_request(screen, lowered, prefer_writable, verbose);
  // The copy is freed only after resolve_request, whose messages print it.
  free(lowered);
  return v;
}

Visual *get_visual_resource(Screen *screen, const char *name,
                            const char *res_class, bool prefer_writable) {
  char *value = get_string_resource(DisplayOfScreen(screen), name, res_class);
  // A null value gives the best visual for the screen, as an empty one does. The default visual
  // below is for a request that was understood but matched nothing.
  Visual *v = get_visual(screen, value, prefer_writable, true);
  free(value);
  return v ? v : DefaultVisualOfScreen(screen);
}

Visual *find_similar_visual(Screen *source, Screen *target, Visual *visual) {
  // The visual must be one the server lists for the source screen, or the program aborts here.
  XVisualInfo info = visual_info_or_abort(source, visual);
  XVisualInfo tmpl = {};
  tmpl.depth = info.depth;
  tmpl.c_class = info.c_class;
  if (Visual *v = VisualInfoList(target, VisualDepthMask | VisualClassMask,
                                 &tmpl).first_visual())
    return v;
  // The template still holds the depth, but this mask leaves it out. A depth-8 PseudoColor can
  // thus match a depth-4 PseudoColor on the target; the first one listed is taken, not the
  // deepest.
  if (Visual *v = VisualInfoList(target, VisualClassMask, &tmpl).first_visual())
    return v;
  return DefaultVisualOfScreen(target);
}
