// The pure half of the frame loop: its schedule of sleeps, input phases
// and draws, and the decisions about events, keys and client messages.
#include "host/x11/loop.h"

#include <X11/keysym.h>

unsigned long host_sleep_slice(unsigned long remaining) {
  return remaining < HOST_SLEEP_SLICE ? remaining : HOST_SLEEP_SLICE;
}

HostKeyAction host_key_action(char ch, KeySym keysym) {
  if (ch == 'q' || ch == 'Q' || ch == 3 /* Control-C */ ||
      ch == 27 /* Escape */)
    return HOST_KEY_QUIT;
  if (keysym >= HOST_MODIFIER_FIRST && keysym <= HOST_MODIFIER_LAST)
    return HOST_KEY_IGNORE;
  return HOST_KEY_BELL;
}

HostClientMessage host_client_message_kind(Atom type, Atom data0,
                                           Atom wm_protocols,
                                           Atom wm_delete_window,
                                           Atom net_wm_ping) {
  if (type != wm_protocols)
    return HOST_CM_UNKNOWN_TYPE;
  if (data0 == wm_delete_window)
    return HOST_CM_DELETE;
  if (data0 == net_wm_ping)
    return HOST_CM_PING;
  return HOST_CM_UNKNOWN_PROTOCOL;
}

HostEventRoute host_event_route(const XEvent &event, Window main,
                                Window pair) {
  Window w = event.xany.window;
  switch (event.type) {
  case ConfigureNotify:
    if (w == main)
      return HOST_ROUTE_RESHAPE_MAIN;
    if (pair != None && w == pair)
      return HOST_ROUTE_RESHAPE_PAIR;
    return HOST_ROUTE_DROP;
  case ClientMessage:
    return HOST_ROUTE_CLIENT_MESSAGE;
  default:
    if (w == main)
      return HOST_ROUTE_OFFER_MAIN;
    if (pair != None && w == pair)
      return HOST_ROUTE_OFFER_PAIR;
    return HOST_ROUTE_DEFAULT;
  }
}

void host_run_frames(const HostLoopOps &ops) {
  unsigned long remaining = 0;
  for (;;) {
    // Syncing first lets the server finish the frame's requests before
    // the wait is counted.
    ops.sync(ops.data);
    unsigned long slice = host_sleep_slice(remaining);
    if (slice != 0)
      ops.sleep(ops.data, slice);
    for (;;) {
      if (!ops.input_phase(ops.data))
        return;
      if (ops.hidden(ops.data)) {
        // Nothing to draw for: no sleeping, no polling, only the inputs.
        do {
          ops.wait(ops.data);
          if (!ops.input_phase(ops.data))
            return;
        } while (ops.hidden(ops.data));
        break;
      }
      remaining -= slice;
      if (remaining == 0)
        break;
      slice = host_sleep_slice(remaining);
      ops.sync(ops.data);
      ops.sleep(ops.data, slice);
    }
    remaining = ops.draw(ops.data);
  }
}
