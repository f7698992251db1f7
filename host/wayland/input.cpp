// Input: the seats' keyboards and pointers, turned into the X events the
// mode understands and offered to the mode of the surface they are on;
// quit keys the mode does not take end the program.
#include "host/wayland/client_internal.h"

#include "base/event_helper.h"
#include "base/host.h"
#include "base/host_wayland.h"
#include "host/wayland/client.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// The version bound is the lower of this and what the compositor offers: 9 gives 5, 3 gives 3. At
// 5, the pointer's later events, such as value120, do not arrive.
constexpr uint32_t SEAT_VERSION = 5;

// decode_key gets only a keycode, so the seat whose xkb state must read it is passed here.
// keyboard_key sets it for the length of one key press; at other times it is null and decode_key
// does nothing.
Seat *decoding_seat = nullptr; // the seat whose key is being handed over


// Both results are left untouched when no seat is decoding or it has no keymap, so callers must
// set them beforehand, as keyboard_key does.
void decode_key(unsigned keycode, char *ch, KeySym *keysym) {
  Seat *seat = decoding_seat;
  if (!seat || !seat->state)
    return;
  xkb_keysym_t sym = xkb_state_key_get_one_sym(seat->state, keycode);
  *keysym = static_cast<KeySym>(sym);
  char text[8] = {};
  // The return value is the length of the whole text in bytes. Only one-byte text fits in *ch: "a"
  // is stored, while "é" is two bytes in UTF-8 and leaves *ch as it was, though *keysym is set.
  int n = xkb_state_key_get_utf8(seat->state, keycode, text, sizeof text);
  if (n == 1)
    *ch = text[0];
}

// Offers an event to the mode of the surface, as the X host does.
bool offer_event(Surface *s, XEvent *event) {
  // A missing surface or a scene not yet started counts as "not taken", so quit keys still work
  // then.
  if (!s || !s->scene->started)
    return false;
  Scene *scene = s->scene;
  return client.ft->event_fn(nullptr, scene->handle, scene->closure, event) !=
         0;
}

// Replaces the seat's keymap and state. The descriptor belongs to this client from here on, so
// each path has to close it.
void keyboard_keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd,
                     uint32_t size) {
  auto *seat = static_cast<Seat *>(data);
  // An empty keymap is refused here too, since mmap fails on a length of zero.
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    close(fd);
    return;
  }
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (map == MAP_FAILED)
    return;
  // The text may end in a null byte inside the mapping. strnlen leaves that byte out of the length
  // and never reads past size.
  xkb_keymap *keymap = xkb_keymap_new_from_buffer(
      client.xkb, static_cast<const char *>(map), strnlen(static_cast<const char *>(map), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(map, size);
  // A keymap that does not compile leaves the former one in use, because the old pair is released
  // only below this point.
  if (!keymap)
    return;
  if (seat->state)
    xkb_state_unref(seat->state);
  if (seat->keymap)
    xkb_keymap_unref(seat->keymap);
  seat->keymap = keymap;
  // The fresh state has no modifiers held; keyboard_modifiers fills them in.
  seat->state = xkb_state_new(keymap);
}

void keyboard_enter(void *data, wl_keyboard *, uint32_t, wl_surface *surface,
                    wl_array *) {
  auto *seat = static_cast<Seat *>(data);
  seat->key_focus = surface_of(surface);
  // The raw wl_surface is kept beside the Surface because the lock's plain surfaces are LockPlain
  // objects, and the lock finds the focused output by comparing this pointer.
  seat->key_focus_surface = surface;
}

void keyboard_leave(void *data, wl_keyboard *, uint32_t, wl_surface *) {
  auto *seat = static_cast<Seat *>(data);
  seat->key_focus = nullptr;
  seat->key_focus_surface = nullptr;
}

void keyboard_key(void *data, wl_keyboard *, uint32_t, uint32_t time,
                  uint32_t key, uint32_t state) {
  auto *seat = static_cast<Seat *>(data);
  // This comes before the test for a press, so under the lock no key reaches the mode or the quit
  // test below.
  if (client.settings.lock) {
    lock_key(seat, key, state);
    return;
  }
  // Releases are dropped, and so are keys that arrive before a usable keymap.
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !seat->state)
    return;
  XEvent event = {};
  event.xkey.type = KeyPress;
  // Without a focused surface the key is still handled: nothing takes it, and it can still quit
  // the program.
  event.xkey.window = seat->key_focus ? seat->key_focus->scene->handle : None;
  event.xkey.time = time;
  // Wayland sends evdev codes, and X and xkb keycodes are 8 higher: Q is 16 in evdev and 24 here.
  event.xkey.keycode = key + 8;
  event.xkey.same_screen = True;
  // Set before the event is offered, because the mode may decode the key inside its event handler;
  // cleared once the decoding below is done.
  decoding_seat = seat;
  bool taken = offer_event(seat->key_focus, &event);
  char ch = 0;
  KeySym sym = NoSymbol;
  host_decode_key(&event.xkey, &ch, &sym);
  decoding_seat = nullptr;
  if (!taken && wayland_quit_key(ch))
    client.quit = true;
}

void keyboard_modifiers(void *data, wl_keyboard *, uint32_t, uint32_t depressed,
                        uint32_t latched, uint32_t locked, uint32_t group) {
  auto *seat = static_cast<Seat *>(data);
  // The compositor sends one layout number. It goes in as the locked layout, with the depressed
  // and latched ones at 0.
  if (seat->state)
    xkb_state_update_mask(seat->state, depressed, latched, locked, 0, 0, group);
}

// The repeat rate is ignored: a key held down makes no further KeyPress here. The function must
// exist all the same, since libwayland aborts on a null listener entry.
void keyboard_repeat(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener keyboard_listener = {
    keyboard_keymap, keyboard_enter,     keyboard_leave,
    keyboard_key,    keyboard_modifiers, keyboard_repeat};

void pointer_enter(void *data, wl_pointer *, uint32_t, wl_surface *surface,
                   wl_fixed_t x, wl_fixed_t y) {
  auto *seat = static_cast<Seat *>(data);
  seat->pointer_focus = surface_of(surface);
  // The position is taken on entry as well as on motion, since a click can follow with no motion
  // between. The fraction is cut off: 10.75 becomes 10.
  seat->pointer_x = wl_fixed_to_int(x);
  seat->pointer_y = wl_fixed_to_int(y);
  if (client.settings.lock)
    lock_touch();
}

void pointer_leave(void *data, wl_pointer *, uint32_t, wl_surface *) {
  static_cast<Seat *>(data)->pointer_focus = nullptr;
}

void pointer_motion(void *data, wl_pointer *, uint32_t, wl_fixed_t x,
                    wl_fixed_t y) {
  auto *seat = static_cast<Seat *>(data);
  seat->pointer_x = wl_fixed_to_int(x);
  seat->pointer_y = wl_fixed_to_int(y);
  if (client.settings.lock)
    lock_touch();
}

// A press or a release of the X button, at the pointer's place in the
// picture the surface shows (a span's, or its own buffer's).
void send_button(Seat *seat, unsigned button, uint32_t time, bool press) {
  Surface *s = seat->pointer_focus;
  if (client.settings.lock) {
    lock_touch();
    return;
  }
  // Button 0 stands for an input with no X button to send.
  if (!s || !button)
    return;
  XEvent event = {};
  event.xbutton.type = press ? ButtonPress : ButtonRelease;
  event.xbutton.window = s->scene->handle;
  event.xbutton.time = time;
  event.xbutton.button = button;
  // Surface coordinates are scaled, then moved to the surface's place in the picture. With scene_x
  // 1920 and scene_scale 1.5, a pointer at 100 gives 1920 + 150 = 2070.
  event.xbutton.x = s->scene_x + static_cast<int>(seat->pointer_x * s->scene_scale);
  event.xbutton.y = s->scene_y + static_cast<int>(seat->pointer_y * s->scene_scale);
  event.xbutton.same_screen = True;
  offer_event(s, &event);
}

void pointer_button(void *data, wl_pointer *, uint32_t, uint32_t time,
                    uint32_t button, uint32_t state) {
  send_button(static_cast<Seat *>(data), wayland_pointer_button(button), time,
              state == WL_POINTER_BUTTON_STATE_PRESSED);
}

void pointer_axis(void *data, wl_pointer *, uint32_t time, uint32_t axis,
                  wl_fixed_t value) {
  double v = wl_fixed_to_double(value);
  // Zero has no direction, so no wheel button can be chosen from it.
  if (v == 0)
    return;
  auto *seat = static_cast<Seat *>(data);
  unsigned button = wayland_wheel_button(axis, v);
  // X reports a wheel step as a button pressed and released at once. Each axis event makes one
  // such pair, whatever the size of its value.
  send_button(seat, button, time, true);
  send_button(seat, button, time, false);
}

void pointer_frame(void *, wl_pointer *) {}
void pointer_axis_source(void *, wl_pointer *, uint32_t) {}
void pointer_axis_stop(void *, wl_pointer *, uint32_t, uint32_t) {}
void pointer_axis_discrete(void *, wl_pointer *, uint32_t, int32_t) {}
void pointer_axis_value120(void *, wl_pointer *, uint32_t, int32_t) {}
// libwayland 1.22 added an event of wl_pointer version 9, which is never
// bound here: it is never sent, but the listener has its member.
#if WAYLAND_VERSION_MAJOR > 1 || WAYLAND_VERSION_MINOR >= 22
void pointer_axis_relative_direction(void *, wl_pointer *, uint32_t,
                                     uint32_t) {}
#endif
// The entries are matched by position, so they must stay in the protocol's event order.
const wl_pointer_listener pointer_listener = {
    pointer_enter,       pointer_leave,     pointer_motion,
    pointer_button,      pointer_axis,      pointer_frame,
    pointer_axis_source, pointer_axis_stop, pointer_axis_discrete,
    pointer_axis_value120,
#if WAYLAND_VERSION_MAJOR > 1 || WAYLAND_VERSION_MINOR >= 22
    pointer_axis_relative_direction,
#endif
};

// May be called with no keyboard held. The null pointer left behind lets seat_capabilities create
// a new one if the capability returns.
void drop_keyboard(Seat *seat) {
  if (seat->keyboard)
    wl_keyboard_release(seat->keyboard);
  seat->keyboard = nullptr;
  seat->key_focus = nullptr;
}

void drop_pointer(Seat *seat) {
  if (seat->pointer)
    wl_pointer_release(seat->pointer);
  seat->pointer = nullptr;
  seat->pointer_focus = nullptr;
}

// The compositor sends the full set each time, so it is compared with what the seat holds. Going
// from keyboard and pointer to pointer alone drops the keyboard and leaves the existing pointer as
// it is.
void seat_capabilities(void *data, wl_seat *wl_seat, uint32_t caps) {
  auto *seat = static_cast<Seat *>(data);
  bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (keyboard && !seat->keyboard) {
    seat->keyboard = wl_seat_get_keyboard(wl_seat);
    wl_keyboard_add_listener(seat->keyboard, &keyboard_listener, seat);
  } else if (!keyboard) {
    drop_keyboard(seat);
  }
  if (pointer && !seat->pointer) {
    seat->pointer = wl_seat_get_pointer(wl_seat);
    wl_pointer_add_listener(seat->pointer, &pointer_listener, seat);
  } else if (!pointer) {
    drop_pointer(seat);
  }
}

void seat_name(void *, wl_seat *, const char *) {}
const wl_seat_listener seat_listener = {seat_capabilities, seat_name};

} // namespace

// The seat must be in client.seats, as seat_add leaves it: erasing the end iterator is undefined.
// Devices are released before the seat they came from, and the list entry goes before the memory.
void seat_remove(Seat *seat) {
  drop_keyboard(seat);
  drop_pointer(seat);
  if (seat->state)
    xkb_state_unref(seat->state);
  if (seat->keymap)
    xkb_keymap_unref(seat->keymap);
  wl_seat_release(seat->seat);
  client.seats.erase(std::find(client.seats.begin(), client.seats.end(), seat));
  delete seat;
}

void seat_add(wl_registry *registry, uint32_t global, uint32_t version) {
  // The braces zero every pointer, which the handlers rely on to tell what the seat has so far.
  auto *seat = new Seat{};
  seat->global = global;
  seat->seat = static_cast<wl_seat *>(wl_registry_bind(
      registry, global, &wl_seat_interface, std::min(version, SEAT_VERSION)));
  // Added before events are next dispatched, so the first capabilities event, which creates the
  // devices, is not lost.
  wl_seat_add_listener(seat->seat, &seat_listener, seat);
  client.seats.push_back(seat);
}

// To be called before a Surface is freed, or a later key or click would follow a dangling pointer.
// All seats are searched, as several can be on one surface.
void seats_forget_surface(const Surface *s) {
  for (Seat *seat : client.seats) {
    if (seat->key_focus == s) {
      seat->key_focus = nullptr;
      seat->key_focus_surface = nullptr;
    }
    if (seat->pointer_focus == s)
      seat->pointer_focus = nullptr;
  }
}

void input_init() {
  // Must run before a keymap arrives, because keyboard_keymap compiles in this context; the lock's
  // compose table uses it as well.
  client.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  host_key_decoder = decode_key;
}

