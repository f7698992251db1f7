// The Wayland host's client. Start reading at wayland_run: it connects,
// binds the globals, makes the surfaces and runs the loop, which draws each
// scene that is due and sleeps in poll() until the next pause ends or the
// compositor speaks.
//
// The mode sees each scene as a window handle of its own (1, 2, ...), a
// null display, and X events made from the seats' input.
#include "host/wayland/client.h"
#include "host/wayland/client_internal.h"

#include "base/host.h"
#include "base/host_wayland.h"
#include "base/yarandom.h"
#include "fps/fps.h"
#include "gl/egl_wayland.h"
#include "host/wayland/connect.h"
#include "modeshim/modeshim.h"

#include "ext-session-lock-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <vector>
#include <wayland-client.h>

// Gathers the compositor's globals into one shared record, then draws scenes and waits in turn
// until something sets client.quit. The host's other Wayland files use the same record, so an
// event handler's change is seen by the loop's next steps. Handlers run only while events are
// dispatched, in wayland_roundtrip during start-up and in wait_and_dispatch afterwards. The
// settings must be stored before the registry is listened to, because they decide which globals
// are bound.
Client client;

// Monotonic time does not jump when the wall clock is set, so differences and due times stay
// valid. The cast comes before the multiplication to keep it in 64 bits.
long long wayland_now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

void wayland_roundtrip() {
  if (wl_display_roundtrip(client.display) < 0)
    host_wayland_connection_lost();
}

namespace {

// Versions bound: the lowest that carries what is used.
constexpr uint32_t COMPOSITOR_VERSION = 4; // buffer scale, damage_buffer
constexpr uint32_t XDG_WM_BASE_VERSION = 2;
constexpr uint32_t LAYER_SHELL_VERSION = 4;

// Every scene once: the span's, or each surface's own.
std::vector<Scene *> scenes() {
  // Surfaces of a span share one scene; without the search it would be drawn, and its meter told
  // of the sleep, once per surface.
  std::vector<Scene *> out;
  for (Surface *s : client.surfaces)
    if (std::find(out.begin(), out.end(), s->scene) == out.end())
      out.push_back(s->scene);
  return out;
}

void check_connection() {
  if (wl_display_get_error(client.display))
    host_wayland_connection_lost();
}

// The compositor may treat a client that leaves a ping unanswered as hung, so the serial goes
// straight back.
void wm_base_ping(void *, xdg_wm_base *base, uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wm_base_listener = {wm_base_ping};

template <typename T>
T *bind(wl_registry *registry, uint32_t name, const wl_interface *interface,
        uint32_t offered, uint32_t wanted) {
  // Asking for more than the compositor offers is a protocol error. With 4 wanted, an offer of 6
  // binds 4 and an offer of 3 binds 3.
  return static_cast<T *>(
      wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void registry_global(void *, wl_registry *registry, uint32_t name,
                     const char *interface, uint32_t version) {
  // An older wl_compositor is passed over, which leaves the pointer null and makes wayland_run
  // stop with its "offers no" line.
  if (strcmp(interface, wl_compositor_interface.name) == 0 &&
      version >= 3) {
    client.compositor = bind<wl_compositor>(
        registry, name, &wl_compositor_interface, version, COMPOSITOR_VERSION);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    client.wm_base = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface,
                                       version, XDG_WM_BASE_VERSION);
    xdg_wm_base_add_listener(client.wm_base, &wm_base_listener, nullptr);
  } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    client.layer_shell = bind<zwlr_layer_shell_v1>(
        registry, name, &zwlr_layer_shell_v1_interface, version,
        LAYER_SHELL_VERSION);
  } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) ==
             0) {
    client.decorations = bind<zxdg_decoration_manager_v1>(
        registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
  } else if (strcmp(interface, wp_viewporter_interface.name) == 0) {
    client.viewporter = bind<wp_viewporter>(registry, name,
                                            &wp_viewporter_interface, version, 1);
  } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) ==
             0) {
    client.fractional = bind<wp_fractional_scale_manager_v1>(
        registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    client.output_manager = bind<zxdg_output_manager_v1>(
        registry, name, &zxdg_output_manager_v1_interface, version,
        output_xdg_version(version));
    // Globals arrive in no promised order, so outputs announced before this manager get their
    // xdg-output now.
    for (Output *o : client.outputs)
      output_bind_xdg(o);
  } else if (strcmp(interface, ext_session_lock_manager_v1_interface.name) ==
                 0 &&
             client.settings.lock) {
    // The lock manager, the subcompositor and wl_shm stay null unless a lock was asked for.
    client.lock_manager = bind<ext_session_lock_manager_v1>(
        registry, name, &ext_session_lock_manager_v1_interface, version, 1);
  } else if (strcmp(interface, wl_subcompositor_interface.name) == 0 &&
             client.settings.lock) {
    client.subcompositor = bind<wl_subcompositor>(
        registry, name, &wl_subcompositor_interface, version, 1);
  } else if (strcmp(interface, wl_shm_interface.name) == 0 &&
             client.settings.lock) {
    client.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (strcmp(interface, wl_output_interface.name) == 0) {
    output_add(registry, name, version);
  } else if (strcmp(interface, wl_seat_interface.name) == 0) {
    seat_add(registry, name, version);
  }
}

void registry_global_remove(void *, wl_registry *, uint32_t name) {
  for (Output *o : client.outputs)
    if (o->global == name) {
      // Returning at once matters: the removal may change the list this loop is walking.
      output_remove(o);
      return;
    }
  for (Seat *seat : client.seats)
    if (seat->global == name) {
      seat_remove(seat);
      return;
    }
}
const wl_registry_listener registry_listener = {registry_global,
                                                registry_global_remove};

[[noreturn]] void missing(const char *interface, const char *needed_for) {
  fprintf(stderr, "%s: the compositor offers no %s, which %s needs\n",
          progname, interface, needed_for);
  exit(1);
}

// Waits for the compositor or the next pause to end; false on a failed
// connection.
void wait_and_dispatch(int timeout_ms) {
  wl_display *d = client.display;
  // Preparing to read fails while events are still queued, so they are dispatched until it
  // succeeds. From then on each path must either read or cancel.
  while (wl_display_prepare_read(d) != 0)
    if (wl_display_dispatch_pending(d) < 0)
      host_wayland_connection_lost();
  // EAGAIN only means that the socket's buffer is full; the unsent requests stay queued for a
  // later flush.
  if (wl_display_flush(d) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(d);
    host_wayland_connection_lost();
  }
  // poll() skips a negative descriptor and leaves its revents at 0, so without a lock the second
  // entry does nothing.
  pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0},
                   {client.settings.lock ? lock_fd() : -1, POLLIN, 0}};
  pollfd &pfd = fds[0];
  long long before = wayland_now_us();
  int n = poll(fds, 2, timeout_ms);
  long long slept = wayland_now_us() - before;
  if (n > 0 && (pfd.revents & POLLIN)) {
    if (wl_display_read_events(d) < 0)
      host_wayland_connection_lost();
  } else {
    // Reached on a timeout, a signal (n is -1), a hang-up or when the lock's descriptor alone is
    // ready. The prepared read must be given up before the next one.
    wl_display_cancel_read(d);
    if (n > 0 && (pfd.revents & (POLLHUP | POLLERR)))
      host_wayland_connection_lost();
  }
  // Reading only queued the events; their handlers run here.
  if (wl_display_dispatch_pending(d) < 0)
    host_wayland_connection_lost();
  check_connection();
  if (n > 0 && fds[1].fd >= 0 && fds[1].revents)
    lock_readable();
  // Only the time inside poll() is counted, not the handlers' work, and each scene's meter gets
  // the whole of it.
  if (slept > 0)
    for (Scene *scene : scenes())
      if (scene->meter)
        fps_slept(scene->meter, static_cast<unsigned long>(slept));
}

} // namespace

int wayland_run(const WaylandSettings &settings) {
  client.settings = settings;
  client.ft = nocturne_function_table;
  if (settings.lock)
    lock_prepare();
  client.display = wayland_connect_or_exit();
  input_init();
  egl_wayland_set_display(client.display);
  client.registry = wl_display_get_registry(client.display);
  wl_registry_add_listener(client.registry, &registry_listener, nullptr);
  // The first round trip announces the globals, and the binds made in registry_global are answered
  // during the next ones. The null checks below mean something only after that.
  wayland_roundtrip();
  wayland_roundtrip(); // the outputs' and seats' first events
  wayland_roundtrip(); // xdg-output's, for outputs bound before its manager

  if (!client.compositor)
    missing("wl_compositor", "every surface");
  // A lock counts as layers whatever kind says, so it makes no window, but it needs no layer shell
  // either: lock_begin looks for its own global.
  bool layers = settings.kind != WAYLAND_WINDOW || settings.lock;
  if (settings.lock)
    lock_begin();
  else if (layers && !client.layer_shell)
    missing("zwlr_layer_shell_v1", "-layer");
  else if (!layers && !client.wm_base)
    missing("xdg_wm_base", "a window");

  if (layers && !settings.span)
    modeshim_slot_limit = MODESHIM_SLOT_MAX;
  // The shared scene has to exist before outputs_arrange makes the surfaces that show it.
  if (layers && settings.span) {
    client.span = scene_new();
    client.ft->redraws_at_sizes = 1;
  }
  ya_rand_init(0);
  client.running = true;
  if (!layers)
    surface_new_window();
  outputs_arrange();

  while (!client.quit) {
    // The loop walks a copy because surface_destroy may change client.surfaces. Closed surfaces go
    // before the span is laid out, so it covers only those that remain.
    for (Surface *s : std::vector<Surface *>(client.surfaces))
      if (s->closed)
        surface_destroy(s);
    if (client.span_changed)
      span_lay_out();
    long long now = wayland_now_us();
    // Drawing one scene can set quit, and the scenes after it are then left undrawn.
    for (Scene *scene : scenes())
      if (!client.quit)
        scene_draw(scene, now);
    if (client.quit)
      break;
    // Sleep until the first pause ends; scenes waiting for a frame
    // callback or a configure wait for the compositor alone.
    long long wake = LLONG_MAX;
    // Drawing took time, so the clock is read again; the old value would make the sleep too long.
    now = wayland_now_us();
    if (settings.lock) {
      lock_tick(now);
      wake = lock_wake(now);
    }
    for (const Scene *scene : scenes())
      wake = std::min(wake, scene_wake(scene));
    int timeout = -1;
    // Microseconds are rounded up to milliseconds so that the loop does not wake early and spin:
    // 1500 left gives 2499 / 1000 = 2. A time already past gives 0, and the cap of 1000000 ms
    // keeps the cast in range, at the cost of one idle pass. With no wake time at all, -1 waits
    // for a descriptor alone.
    if (wake != LLONG_MAX)
      timeout = static_cast<int>(
          std::clamp((wake - now + 999) / 1000, 0LL, 1000000LL));
    wait_and_dispatch(timeout);
  }

  // Surfaces go first, since those of a span still point to the scene that is stopped after them.
  for (Surface *s : std::vector<Surface *>(client.surfaces))
    surface_destroy(s);
  if (client.span) {
    scene_stop(client.span);
    egl_wayland_forget_window(client.span->handle);
  }
  // No more dispatching follows, so the last requests are pushed out here.
  wl_display_flush(client.display);
  return settings.lock ? lock_status() : 0;
}
