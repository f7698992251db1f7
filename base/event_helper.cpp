// The new-start inputs: the key decision is pure and tested without a
// display; the X side only translates the event.
#include "base/event_helper.h"

#include <X11/keysym.h>

bool host_new_start_key_p(char ch, KeySym keysym) {
  if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ')
    return true;
  return keysym >= XK_Left && keysym <= XK_Next;
}

Bool screenhack_event_helper(Display *, Window, XEvent *event) {
  if (event->type == KeyPress) {
    char ch = 0;
    KeySym keysym = NoSymbol;
    host_decode_key(&event->xkey, &ch, &keysym);
    return host_new_start_key_p(ch, keysym);
  }
  if (event->type == ButtonPress)
    return event->xbutton.button == Button1;
  return False;
}
