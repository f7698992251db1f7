// Visual selection: turns a visual request (a keyword, a class name or a
// visual id, normally the "visualID" resource) into an Xlib Visual of a
// screen, and answers questions about a visual. No state of its own; every
// query goes to the server through XGetVisualInfo and is freed at once.
//
// The name grammar is a pure function (visual_parse_name) so that it is
// tested and fuzzed without a display.
#pragma once

#include <X11/Xlib.h>

// --- pure ---

// What a visual name asks for, after ASCII lower-casing.
enum VisualRequestKind {
  VISUAL_REQUEST_BEST,         // "" or "best"
  VISUAL_REQUEST_DEFAULT,      // "default"
  VISUAL_REQUEST_MONO,         // "mono", "monochrome"
  VISUAL_REQUEST_GRAY,         // "gray", "grey"
  VISUAL_REQUEST_COLOR,        // "color"
  VISUAL_REQUEST_GL,           // "gl"
  VISUAL_REQUEST_CLASS,        // a class name; visual_class holds it
  VISUAL_REQUEST_ID,           // a number; visual_id holds its low 32 bits
  VISUAL_REQUEST_UNRECOGNIZED, // anything else
};

struct VisualRequest {
  VisualRequestKind kind;
  int visual_class; // StaticGray .. DirectColor for VISUAL_REQUEST_CLASS
  VisualID visual_id; // for VISUAL_REQUEST_ID
};

// lowered: the name already lower-cased (A-Z only).
VisualRequest visual_parse_name(const char *lowered);
// The name of an X visual class as the request grammar spells it, or null.
const char *visual_class_name(int visual_class);

// --- queries on a screen ---

// Index of the screen in its display's screen list; aborts when absent.
int screen_number(Screen *);
// The screen's visual with that id, or null.
Visual *id_to_visual(Screen *, VisualID id);
// Depth and class of a visual the server lists for the screen; abort
// otherwise.
int visual_depth(Screen *, Visual *);
int visual_class(Screen *, Visual *);
// True for GrayScale, PseudoColor and DirectColor.
bool has_writable_cells(Screen *, Visual *);
// Deepest visual of the class (ties: larger colormap, then later in the
// server's list), or null.
Visual *deepest_visual_of_class(Screen *, int visual_class);
Visual *best_visual_for_screen(Screen *, bool prefer_writable,
                               bool color_only);
// name may be null. Null when the request names nothing on this screen.
Visual *get_visual(Screen *, const char *name, bool prefer_writable,
                   bool verbose);
// The visual a string resource names; the default visual when none.
Visual *get_visual_resource(Screen *, const char *name, const char *res_class,
                            bool prefer_writable);
// A visual of the target screen like the source screen's one: same depth
// and class, else same class, else the target's default visual.
Visual *find_similar_visual(Screen *source, Screen *target, Visual *);
