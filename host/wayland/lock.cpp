// The session lock (ext-session-lock-v1). It fails closed: the compositor
// keeps the session locked until this client asks to unlock, and the one
// place that asks is the answer of a password check that PAM accepted. A
// signal, a crash, a lost output or a lost connection ends the program
// with the session still locked; another -lock can take it over.
//
// Every output gets a lock surface: the engine's where the -output list
// takes it, one of the background colour elsewhere. Input goes to the
// prompt and never to the mode, so the engine's keys do nothing here.
#include "host/wayland/client_internal.h"

#include "base/host.h"
#include "host/wayland/client.h"
#include "host/wayland/lock_box.h"
#include "host/wayland/lock_prompt.h"
#include "host/wayland/pam_check.h"

#include "ext-session-lock-v1-client-protocol.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

// A lock surface that shows the background colour alone.
struct LockPlain {
  Output *output;
  wl_surface *surface;
  ext_session_lock_surface_v1 *lock_surface;
  int width, height;
};

namespace {

struct Lock {
  ext_session_lock_v1 *lock;
  bool locked;
  bool unlocked;
  bool checker_lost;
  int ready_fd; // -daemonize: the waiting parent's pipe, until locked
  LockPrompt prompt;
  xkb_compose_table *compose_table;
  xkb_compose_state *compose;
};
Lock state = {nullptr, false, false, false, -1, {}, nullptr, nullptr};

// The marks the box shows, one per character, as many as fit.
constexpr const char *MARK = "\xe2\x80\xa2";
constexpr size_t MARKS_SHOWN = 16;

void locked(void *, ext_session_lock_v1 *) {
  state.locked = true;
  if (state.ready_fd >= 0) {
    char ready = 'l';
    ssize_t written = write(state.ready_fd, &ready, 1);
    (void)written;
    close(state.ready_fd);
    state.ready_fd = -1;
  }
}

// Before `locked`, a refusal (another locker holds the session); after
// it, the compositor has ended the lock itself. Either way nothing of
// this program stands for a lock any more.
void finished(void *, ext_session_lock_v1 *) {
  if (state.locked)
    fprintf(stderr, "%s: the compositor ended the session lock\n", progname);
  else
    fprintf(stderr,
            "%s: the compositor refused to lock the session (is another "
            "locker running?)\n",
            progname);
  exit(1);
}
const ext_session_lock_v1_listener lock_listener = {locked, finished};

void plain_configure(void *data, ext_session_lock_surface_v1 *lock_surface,
                     uint32_t serial, uint32_t width, uint32_t height) {
  auto *p = static_cast<LockPlain *>(data);
  ext_session_lock_surface_v1_ack_configure(lock_surface, serial);
  p->width = static_cast<int>(std::clamp(width, 1u, 16384u));
  p->height = static_cast<int>(std::clamp(height, 1u, 16384u));
  lock_fill_surface(p->surface, p->width, p->height);
}
const ext_session_lock_surface_v1_listener plain_listener = {plain_configure};

// The output whose lock surface has the keyboard, else the first.
Output *focused_output(wl_surface **surface, int *width, int *height,
                       int *scale) {
  wl_surface *focus = nullptr;
  for (Seat *seat : client.seats)
    if (seat->key_focus_surface)
      focus = seat->key_focus_surface;
  Output *fallback = nullptr;
  for (Output *o : client.outputs) {
    if (o->surface && o->surface->configured) {
      Surface *s = o->surface;
      if (!fallback || s->surface == focus) {
        fallback = o;
        *surface = s->surface;
        *width = s->width;
        *height = s->height;
        *scale = s->scale_120 ? static_cast<int>((s->scale_120 + 119) / 120)
                              : std::max(1, o->scale);
      }
    } else if (o->plain && o->plain->width > 0) {
      LockPlain *p = o->plain;
      if (!fallback || p->surface == focus) {
        fallback = o;
        *surface = p->surface;
        *width = p->width;
        *height = p->height;
        *scale = std::max(1, o->scale);
      }
    }
  }
  return fallback;
}

std::string attempts_text(int failures) {
  return std::to_string(failures) +
         (failures == 1 ? " failed attempt" : " failed attempts");
}

void show_prompt(long long now) {
  const LockPrompt &p = state.prompt;
  if (!lock_prompt_visible(&p, now)) {
    lock_box_hide();
    return;
  }
  wl_surface *surface = nullptr;
  int width = 0, height = 0, scale = 1;
  if (!focused_output(&surface, &width, &height, &scale))
    return;
  const char *user = pam_check_user();
  std::vector<std::string> lines;
  lines.push_back(std::string("Password for ") + (user ? user : "?"));
  std::string marks;
  for (size_t k = 0; k < std::min(p.characters, MARKS_SHOWN); k++)
    marks += MARK;
  lines.push_back(marks);
  if (state.checker_lost)
    lines.push_back("The password check has failed");
  else if (p.checking)
    lines.push_back("Checking...");
  else if (p.failures > 0)
    lines.push_back("Wrong password");
  else
    lines.push_back("");
  lines.push_back(p.failures > 0 ? attempts_text(p.failures) : "");
  lock_box_show(surface, width, height, scale, lines);
}

void start_attempt(long long now) {
  LockPrompt &p = state.prompt;
  bool sent = !state.checker_lost && pam_check_send(p.password, p.length);
  if (!sent && !state.checker_lost) {
    state.checker_lost = true;
    fprintf(stderr, "%s: the password checker has ended; the session stays "
                    "locked\n", progname);
  }
  if (!sent) {
    // Refused at once, and the line goes all the same.
    lock_prompt_failed(&p, now);
    return;
  }
  lock_prompt_checking(&p);
  // The checker has its own copy now; this one goes at once.
  lock_wipe(p.password, LOCK_PASSWORD_MAX);
  p.length = 0;
  p.characters = 0;
}

// The one way to unlock.
void unlock() {
  ext_session_lock_v1_unlock_and_destroy(state.lock);
  state.lock = nullptr;
  state.unlocked = true;
  wayland_roundtrip();
  client.quit = true;
}

xkb_compose_table *compose_table() {
  const char *locale = getenv("LC_ALL");
  if (!locale || !*locale)
    locale = getenv("LC_CTYPE");
  if (!locale || !*locale)
    locale = getenv("LANG");
  if (!locale || !*locale)
    locale = "C";
  return xkb_compose_table_new_from_locale(client.xkb, locale,
                                           XKB_COMPOSE_COMPILE_NO_FLAGS);
}

// Whatever way the program ends by exit(), the line goes first.
void wipe_at_exit() { lock_prompt_free(&state.prompt); }

} // namespace

void lock_prepare() {
  // No core dump, no ptrace by the user's other programs: the password
  // lives in this process.
  prctl(PR_SET_DUMPABLE, 0);
  // libwayland reads this when it connects and would then log the code of
  // every key pressed: a key log of the password.
  if (getenv("WAYLAND_DEBUG")) {
    unsetenv("WAYLAND_DEBUG");
    fprintf(stderr, "%s: WAYLAND_DEBUG is ignored with -lock: it would log "
                    "the keys of the password\n", progname);
  }
  if (client.settings.daemonize) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) < 0) {
      fprintf(stderr, "%s: cannot wait for the lock: %s\n", progname,
              strerror(errno));
      exit(1);
    }
    // The command returns once the lock holds: the child does all the
    // work, so the connection and GL never cross a fork.
    pid_t child = fork();
    if (child < 0) {
      fprintf(stderr, "%s: cannot fork: %s\n", progname, strerror(errno));
      exit(1);
    }
    if (child > 0) {
      close(ready[1]);
      char byte = 0;
      ssize_t n;
      do
        n = read(ready[0], &byte, 1);
      while (n < 0 && errno == EINTR);
      if (n == 1)
        _exit(0);
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) && WEXITSTATUS(status) ? WEXITSTATUS(status)
                                                      : 1);
    }
    close(ready[0]);
    setsid();
    state.ready_fd = ready[1];
  }
  if (!pam_check_start()) {
    fprintf(stderr, "%s: cannot start the password check: %s\n", progname,
            strerror(errno));
    exit(1);
  }
  if (!lock_prompt_init(&state.prompt)) {
    fprintf(stderr, "%s: no memory for the password\n", progname);
    exit(1);
  }
  atexit(wipe_at_exit);
}

void lock_begin() {
  if (!client.lock_manager) {
    fprintf(stderr,
            "%s: the compositor offers no ext_session_lock_manager_v1, which "
            "-lock needs\n",
            progname);
    exit(1);
  }
  if (!client.subcompositor || !client.shm) {
    fprintf(stderr,
            "%s: the compositor offers no %s, which -lock's password box "
            "needs\n",
            progname, client.shm ? "wl_subcompositor" : "wl_shm");
    exit(1);
  }
  if (xkb_compose_table *table = compose_table()) {
    state.compose_table = table;
    state.compose =
        xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  }
  state.lock = ext_session_lock_manager_v1_lock(client.lock_manager);
  ext_session_lock_v1_add_listener(state.lock, &lock_listener, nullptr);
}

ext_session_lock_surface_v1 *lock_surface_new(wl_surface *surface,
                                              Output *o) {
  return ext_session_lock_v1_get_lock_surface(state.lock, surface, o->output);
}

void lock_cover(Output *o) {
  if (o->surface || o->plain || !state.lock)
    return;
  if (output_chosen(o)) {
    surface_new_lock(o);
    return;
  }
  auto *p = new LockPlain{};
  p->output = o;
  p->surface = wl_compositor_create_surface(client.compositor);
  p->lock_surface = lock_surface_new(p->surface, o);
  ext_session_lock_surface_v1_add_listener(p->lock_surface, &plain_listener,
                                           p);
  o->plain = p;
}

void lock_forget_surface(wl_surface *surface) {
  lock_box_forget(surface);
  for (Seat *seat : client.seats)
    if (seat->key_focus_surface == surface)
      seat->key_focus_surface = nullptr;
}

void lock_forget_output(Output *o) {
  LockPlain *p = o->plain;
  if (!p)
    return;
  ext_session_lock_surface_v1_destroy(p->lock_surface);
  lock_forget_surface(p->surface);
  wl_surface_destroy(p->surface);
  o->plain = nullptr;
  delete p;
}

void lock_key(Seat *seat, uint32_t key, uint32_t key_state) {
  if (key_state != WL_KEYBOARD_KEY_STATE_PRESSED || !seat->state ||
      state.unlocked)
    return;
  long long now = wayland_now_us();
  LockPrompt &p = state.prompt;
  xkb_keycode_t code = key + 8;
  xkb_keysym_t sym = xkb_state_key_get_one_sym(seat->state, code);
  char text[64] = {};
  int bytes = -1; // -1: from the key itself
  if (state.compose &&
      xkb_compose_state_feed(state.compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(state.compose)) {
    case XKB_COMPOSE_COMPOSING:
      lock_prompt_touch(&p, now);
      show_prompt(now);
      return;
    case XKB_COMPOSE_COMPOSED:
      bytes = xkb_compose_state_get_utf8(state.compose, text, sizeof text);
      sym = xkb_compose_state_get_one_sym(state.compose);
      xkb_compose_state_reset(state.compose);
      break;
    case XKB_COMPOSE_CANCELLED:
      xkb_compose_state_reset(state.compose);
      lock_prompt_touch(&p, now);
      show_prompt(now);
      return;
    case XKB_COMPOSE_NOTHING:
      break;
    }
  }
  bool control = xkb_state_mod_name_is_active(seat->state, XKB_MOD_NAME_CTRL,
                                              XKB_STATE_MODS_EFFECTIVE) > 0;
  if (sym == XK_BackSpace) {
    lock_prompt_backspace(&p, now);
  } else if (sym == XK_Escape || (control && (sym == XK_u || sym == XK_U))) {
    lock_prompt_clear(&p, now);
  } else if (sym == XK_Return || sym == XK_KP_Enter) {
    if (lock_prompt_submit(&p, now))
      start_attempt(now);
  } else if (control) {
    lock_prompt_touch(&p, now);
  } else {
    if (bytes < 0)
      bytes = xkb_state_key_get_utf8(seat->state, code, text, sizeof text);
    if (bytes > 0 && static_cast<size_t>(bytes) < sizeof text)
      lock_prompt_type(&p, text, static_cast<size_t>(bytes), now);
    else
      lock_prompt_touch(&p, now);
  }
  lock_wipe(text, sizeof text);
  show_prompt(now);
}

void lock_touch() {
  long long now = wayland_now_us();
  lock_prompt_touch(&state.prompt, now);
  show_prompt(now);
}

long long lock_wake(long long now) {
  return lock_prompt_wake(&state.prompt, now);
}

void lock_tick(long long now) {
  if (lock_prompt_due(&state.prompt, now))
    start_attempt(now);
  show_prompt(now);
}

int lock_fd() { return pam_check_fd(); }

void lock_readable() {
  long long now = wayland_now_us();
  switch (pam_check_read()) {
  case PAM_CHECK_NONE:
    return;
  case PAM_CHECK_ACCEPTED:
    if (state.locked) {
      lock_prompt_free(&state.prompt);
      unlock();
      return;
    }
    lock_prompt_failed(&state.prompt, now);
    break;
  case PAM_CHECK_REFUSED:
    lock_prompt_failed(&state.prompt, now);
    break;
  case PAM_CHECK_GONE:
    if (!state.checker_lost)
      fprintf(stderr, "%s: the password checker has ended; the session "
                      "stays locked\n", progname);
    state.checker_lost = true;
    lock_prompt_failed(&state.prompt, now);
    break;
  }
  show_prompt(now);
}

int lock_status() {
  if (state.unlocked)
    return 0;
  lock_prompt_free(&state.prompt);
  return 1;
}
