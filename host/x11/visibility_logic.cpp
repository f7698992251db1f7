// The pure half of the output windows' visibility: what each report from
// the server or the window manager says about whether a window is seen.
#include "host/x11/visibility.h"

HostVisibility host_visibility_start(bool tracked, int map_state) {
  HostVisibility v = {};
  v.tracked = tracked;
  v.mapped = map_state != IsUnmapped;
  v.viewable = map_state != IsUnviewable;
  return v;
}

void host_visibility_note_event(HostVisibility *v, const XEvent &event) {
  if (event.xany.send_event)
    return;
  switch (event.type) {
  case MapNotify:
    // Whether the ancestors are mapped too is not told here; a visibility
    // report follows when they are, and until then the window is drawn.
    v->mapped = true;
    v->viewable = true;
    break;
  case UnmapNotify:
    // The next viewable state always comes with a visibility report; the
    // old one says nothing about it.
    v->mapped = false;
    v->obscured = false;
    break;
  case VisibilityNotify:
    v->viewable = true;
    v->obscured = event.xvisibility.state == VisibilityFullyObscured;
    break;
  default:
    break;
  }
}

HostWatchedProperty host_watched_property(Atom changed, Atom wm_state,
                                          Atom net_wm_state) {
  if (changed == None)
    return HOST_PROPERTY_OTHER;
  if (changed == wm_state)
    return HOST_PROPERTY_WM_STATE;
  if (changed == net_wm_state)
    return HOST_PROPERTY_NET_WM_STATE;
  return HOST_PROPERTY_OTHER;
}

void host_visibility_note_wm_state(HostVisibility *v,
                                   const unsigned long *items,
                                   unsigned long count) {
  v->wm_iconic = count >= 1 && items[0] == HOST_WM_STATE_ICONIC;
}

void host_visibility_note_net_wm_state(HostVisibility *v, const Atom *atoms,
                                       unsigned long count,
                                       Atom hidden_atom) {
  v->wm_hidden = false;
  if (hidden_atom == None)
    return;
  for (unsigned long i = 0; i < count; i++)
    if (atoms[i] == hidden_atom)
      v->wm_hidden = true;
}

bool host_visibility_hidden(const HostVisibility &v) {
  if (!v.tracked)
    return false;
  return !v.mapped || !v.viewable || v.obscured || v.wm_hidden ||
         v.wm_iconic;
}

bool host_all_hidden(const HostVisibility &main, const HostVisibility *pair) {
  if (!host_visibility_hidden(main))
    return false;
  return !pair || host_visibility_hidden(*pair);
}
