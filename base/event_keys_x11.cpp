// Key decoding on X: the server's keyboard mapping, through Xlib.
#include "base/event_helper.h"

#include <X11/Xutil.h>

void host_decode_key(XKeyEvent *event, char *ch, KeySym *keysym) {
  *ch = 0;
  *keysym = NoSymbol;
  XLookupString(event, ch, 1, keysym, nullptr);
}
