// Key decoding on Wayland: there is no server mapping to ask, so the host
// that made the event from its keymap says what the key types.
#include "base/event_helper.h"
#include "base/host_wayland.h"

HostKeyDecoder host_key_decoder = nullptr;

void host_decode_key(XKeyEvent *event, char *ch, KeySym *keysym) {
  *ch = 0;
  *keysym = NoSymbol;
  if (host_key_decoder)
    host_key_decoder(event->keycode, ch, keysym);
}
