// Visual names and ids: the request grammar, and the lookup on every
// screen of the server (the fuzz script's Xvfb has a 24-bit and an 8-bit
// screen, so every visual class is there to be found).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gl/visual.h"

namespace {

// Turns an input into one visual name and compares what the parser and the lookup make of it with
// what the X server lists. The parser is checked first, on the lowered text, since its answer does
// not depend on a screen; then every screen of the display is asked for the name as given and for
// an id taken from its own list. The kind the parser reports decides what the lookup must have
// returned. These checks share one connection, opened before the first input and kept for the
// whole run.
Display *dpy;

struct Keyword {
  const char *name;
  VisualRequestKind kind;
};
// Names are compared whole with the lowered text, so "gray" with a blank after it matches no entry
// and its kind is not pinned down here. Empty text counts as "best".
constexpr Keyword KEYWORDS[] = {
    {"", VISUAL_REQUEST_BEST},           {"best", VISUAL_REQUEST_BEST},
    {"default", VISUAL_REQUEST_DEFAULT}, {"mono", VISUAL_REQUEST_MONO},
    {"monochrome", VISUAL_REQUEST_MONO}, {"gray", VISUAL_REQUEST_GRAY},
    {"grey", VISUAL_REQUEST_GRAY},       {"color", VISUAL_REQUEST_COLOR},
    {"gl", VISUAL_REQUEST_GL},
};

std::string lower_ascii(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The server's entry for a visual of the screen, or false.
bool screen_lists(Screen *screen, Visual *visual, XVisualInfo *out) {
  XVisualInfo tmpl = {};
  tmpl.screen = XScreenNumberOfScreen(screen);
  tmpl.visualid = XVisualIDFromVisual(visual);
  int n = 0;
  XVisualInfo *list =
      XGetVisualInfo(dpy, VisualScreenMask | VisualIDMask, &tmpl, &n);
  bool found = list && n > 0 && list[0].visual == visual;
  if (found)
    *out = list[0];
  if (list)
    XFree(list);
  return found;
}

int deepest_depth_of_class(Screen *screen, int visual_class) {
  XVisualInfo tmpl = {};
  tmpl.screen = XScreenNumberOfScreen(screen);
  tmpl.c_class = visual_class;
  // A class the screen lacks leaves n at 0 and the answer at -1. A class listed at depths 24 and
  // 32 gives 32.
  int n = 0, deepest = -1;
  XVisualInfo *list =
      XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &tmpl, &n);
  for (int i = 0; i < n; i++)
    deepest = std::max(deepest, list[i].depth);
  if (list)
    XFree(list);
  return deepest;
}

void check_parse(const std::string &lowered) {
  const std::string q = fuzz_quote(lowered);
  VisualRequest r = visual_parse_name(lowered.c_str());
  FUZZ_CHECK(r.kind >= VISUAL_REQUEST_BEST &&
                 r.kind <= VISUAL_REQUEST_UNRECOGNIZED,
             "%s gave kind %d", q.c_str(), r.kind);
  for (const Keyword &k : KEYWORDS)
    if (lowered == k.name)
      FUZZ_CHECK(r.kind == k.kind, "keyword %s gave kind %d", q.c_str(),
                 r.kind);
  if (r.kind == VISUAL_REQUEST_CLASS) {
    FUZZ_CHECK(r.visual_class >= StaticGray && r.visual_class <= DirectColor,
               "%s gave class %d", q.c_str(), r.visual_class);
    const char *name = visual_class_name(r.visual_class);
    FUZZ_CHECK(name, "class %d of %s has no name", r.visual_class, q.c_str());
    // The name goes back without lowering, so it must already be in a spelling the parser takes.
    VisualRequest again = visual_parse_name(name);
    FUZZ_CHECK(again.kind == VISUAL_REQUEST_CLASS &&
                   again.visual_class == r.visual_class,
               "class name \"%s\" does not read back", name);
  }
  if (r.kind == VISUAL_REQUEST_ID) {
    // X ids have 32 bits, while unsigned long may hold 64.
    FUZZ_CHECK(r.visual_id <= 0xffffffffUL, "%s gave id 0x%lx", q.c_str(),
               r.visual_id);
    // This holds for hexadecimal made of letters too: "0xff" has the 0 of its prefix.
    FUZZ_CHECK(lowered.find_first_of("0123456789") != std::string::npos,
               "%s gave an id without a digit", q.c_str());
  }
}

// The writable flag only goes to get_visual; no expectation below depends on it.
void check_lookup(Screen *screen, const std::string &name, bool writable) {
  const std::string q = fuzz_quote(name);
  VisualRequest r = visual_parse_name(lower_ascii(name).c_str());
  Visual *v = get_visual(screen, name.c_str(), writable, true);
  // Stays zeroed when the lookup gives null, so the cases below test v before they trust a depth
  // or class.
  XVisualInfo info = {};
  if (v)
    FUZZ_CHECK(screen_lists(screen, v, &info),
               "%s gave a visual that screen %d does not list", q.c_str(),
               XScreenNumberOfScreen(screen));
  Visual *def = DefaultVisualOfScreen(screen);
  switch (r.kind) {
  case VISUAL_REQUEST_DEFAULT:
  case VISUAL_REQUEST_UNRECOGNIZED:
    FUZZ_CHECK(v == def, "%s did not give the default visual", q.c_str());
    break;
  case VISUAL_REQUEST_CLASS: {
    int deepest = deepest_depth_of_class(screen, r.visual_class);
    // Several visuals may share a class and depth, so those two are compared and not the pointer.
    // Null is right only when the screen has no visual of the class.
    FUZZ_CHECK(deepest < 0 ? !v
                           : (v && info.c_class == r.visual_class &&
                              info.depth == deepest),
               "%s gave the wrong visual on screen %d", q.c_str(),
               XScreenNumberOfScreen(screen));
    break;
  }
  case VISUAL_REQUEST_ID: {
    Visual *by_id = id_to_visual(screen, r.visual_id);
    // An id this screen lacks must give the same null from both lookups.
    FUZZ_CHECK(v == by_id, "%s (id 0x%lx) gave the wrong visual", q.c_str(),
               r.visual_id);
    if (v)
      FUZZ_CHECK(XVisualIDFromVisual(v) == r.visual_id, "%s gave visual 0x%lx",
                 q.c_str(), XVisualIDFromVisual(v));
    break;
  }
  // For "best", being listed by the screen is the only demand; a null answer passes for both
  // kinds.
  case VISUAL_REQUEST_BEST:
  case VISUAL_REQUEST_COLOR:
    if (v && r.kind == VISUAL_REQUEST_COLOR)
      FUZZ_CHECK(info.depth >= 2, "%s gave a depth-%d visual", q.c_str(),
                 info.depth);
    break;
  case VISUAL_REQUEST_MONO:
    if (v)
      FUZZ_CHECK(info.depth == 1, "%s gave a depth-%d visual", q.c_str(),
                 info.depth);
    break;
  case VISUAL_REQUEST_GRAY:
    if (v)
      FUZZ_CHECK(info.c_class == StaticGray || info.c_class == GrayScale,
                 "%s gave a visual of class %d", q.c_str(), info.c_class);
    break;
  case VISUAL_REQUEST_GL:
    break;
  }
}

// An id the screen really has, written as decimal or "0x" hexadecimal
// with blanks and capitals, must find exactly that visual.
void check_real_id(Screen *screen, const uint8_t *data, size_t size) {
  XVisualInfo tmpl = {};
  tmpl.screen = XScreenNumberOfScreen(screen);
  int n = 0;
  XVisualInfo *list = XGetVisualInfo(dpy, VisualScreenMask, &tmpl, &n);
  if (!list)
    return;
  uint64_t w = fuzz_word(data, size, 2);
  // The null return above keeps the modulo from dividing by zero. The entry is copied before the
  // list is freed; its visual pointer stays good because the display owns it.
  XVisualInfo chosen = list[w % static_cast<unsigned>(n)];
  XFree(list);
  char text[64];
  // Bits 8 to 11 choose the spelling. With w = 0x0b05 and ten visuals, entry 2821 % 10 = 1 is
  // taken; if its id is 0x21, the text is a blank, "0x21", a tab and a blank.
  if (w & 0x100)
    snprintf(text, sizeof text, "%s0%c%lX%s", (w & 0x200) ? " " : "",
             (w & 0x400) ? 'X' : 'x', chosen.visualid,
             (w & 0x800) ? "\t " : "");
  else
    snprintf(text, sizeof text, "%s%lu%s", (w & 0x200) ? "\t" : "",
             chosen.visualid, (w & 0x800) ? " " : "");
  VisualRequest r = visual_parse_name(lower_ascii(text).c_str());
  FUZZ_CHECK(r.kind == VISUAL_REQUEST_ID && r.visual_id == chosen.visualid,
             "\"%s\" read as kind %d id 0x%lx", text, r.kind, r.visual_id);
  // The parser above got lowered text; get_visual gets the capitals and blanks as written and must
  // cope with them itself.
  Visual *v = get_visual(screen, text, false, true);
  FUZZ_CHECK(v == chosen.visual, "\"%s\" found the wrong visual", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_keep_report_fd();
  fuzz_set_program_names();
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "fuzz: cannot open display\n");
    exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string name = fuzz_text(data, size);
  check_parse(lower_ascii(name));
  // The low bit of the last byte picks the flag, with the size tested first because an input may
  // be empty.
  bool writable = size > 0 && (data[size - 1] & 1);
  for (int s = 0; s < ScreenCount(dpy); s++) {
    check_lookup(ScreenOfDisplay(dpy, s), name, writable);
    check_real_id(ScreenOfDisplay(dpy, s), data, size);
  }
  return 0;
}
