// Headless Wayland compositors for one test: weston (runs as root; xdg-shell
// and viewporter, no layer-shell, no seat), sway (refuses root: it runs
// as an unprivileged user in a runtime directory of its own; layer-shell,
// outputs, scale, a seat with virtual input) and KWin (runs as root;
// layer-shell v3, fractional scale, xdg-output; no screencopy). The test
// process talks to each through its socket, and stops it by pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct HeadlessCompositor {
  pid_t pid = -1;
  std::string runtime_dir; // XDG_RUNTIME_DIR of the compositor and clients
  std::string socket;      // WAYLAND_DISPLAY
  std::string swaysock;    // sway's IPC socket, empty for weston
  std::string log;         // where the compositor writes
  bool ok = false;
  std::string why; // when not ok

  // "XDG_RUNTIME_DIR=...", "WAYLAND_DISPLAY=..." for a client.
  std::vector<std::string> client_env() const;
};

// weston with one output of width x height.
bool weston_start(HeadlessCompositor *, int width = 1280, int height = 720);
// sway with the outputs of the config lines (e.g. "output HEADLESS-1
// resolution 1280x720 scale 2"), `outputs` of them. With a parent, sway
// runs inside it instead, each output (WL-1, WL-2, ...) a window there:
// closing that window takes the output away, which sway 1.7 cannot do to
// a headless output of its own.
bool sway_start(HeadlessCompositor *, int outputs,
                const std::vector<std::string> &config_lines,
                const HeadlessCompositor *parent = nullptr);
// KWin with `outputs` virtual outputs of width x height logical units side
// by side (Virtual-0, Virtual-1, ...), each at the scale ("1", "1.5"),
// back once a client sees them all, on KWin 5 and 6 alike. The installed
// kwin_wayland carries file capabilities, which a container may refuse to
// execute: a copy of it, which has none, runs from the runtime directory.
bool kwin_start(HeadlessCompositor *, int outputs, const std::string &scale,
                int width = 1280, int height = 720);
// KWin with one virtual output per scale, Virtual-k at scales[k]. All
// have one mode, width x height units at the first scale (KWin's virtual
// outputs share it); so one at another scale is that many pixels over its
// own scale in units. They lie side by side, tops aligned, from x 0.
bool kwin_start(HeadlessCompositor *, const std::vector<std::string> &scales,
                int width = 1280, int height = 720);
// Why this KWin cannot give its outputs different scales; empty if it can.
std::string kwin_mixed_scales_missing();
// The pixels of `units` at a scale ("1.5"), and the logical x of Virtual-k
// of kwin_start(scales, width, ...).
int kwin_pixels(int units, const std::string &scale);
int kwin_output_x(const std::vector<std::string> &scales, int width,
                  size_t k);
// Kills it (SIGTERM, then SIGKILL) and removes its runtime directory.
void compositor_stop(HeadlessCompositor *);

// Runs a command with the compositor's environment (swaymsg, grim, wtype
// as the compositor's user); returns its exit status and stdout, or -1
// for one that has not ended after five minutes (hung: typing 10,000 keys
// takes a minute on a loaded machine).
int compositor_command(const HeadlessCompositor &,
                       const std::vector<std::string> &argv,
                       std::string *out = nullptr,
                       const std::vector<std::string> &more_env = {});

struct ScopedCompositor {
  HeadlessCompositor c;
  ScopedCompositor() = default;
  ~ScopedCompositor() { compositor_stop(&c); }
  ScopedCompositor(const ScopedCompositor &) = delete;
  ScopedCompositor &operator=(const ScopedCompositor &) = delete;
};

// Waits (polling, bounded) until pred() holds; false when time ran out.
template <typename Pred> bool wait_until(Pred pred, double seconds);
bool wait_until_fn(bool (*pred)(void *), void *data, double seconds);
template <typename Pred> bool wait_until(Pred pred, double seconds) {
  return wait_until_fn(
      [](void *p) { return (*static_cast<Pred *>(p))(); }, &pred, seconds);
}

// The swap log the probe writes (see preload/swap_probe.cpp): frames and
// buffer sizes per surface.
struct SwapSurface {
  long frames = 0;
  int width = 0, height = 0;             // of the last frame
  int first_width = 0, first_height = 0; // of the first
};
std::vector<SwapSurface> read_swap_log(const std::string &path);
