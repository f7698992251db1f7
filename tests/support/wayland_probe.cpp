// The probe's environment and log, stopped programs and screenshots.
#include "tests/support/wayland_probe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Directories count as well. A failed stat() of whatever cause, such as a directory that may not
// be searched, reads as absent.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file. wait_stopped()
// relies on this when the process is gone.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Probe::Probe() {
  char tmpl[] = "/tmp/nocturne-probe-XXXXXX";
  dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  // Readable by a compositor's unprivileged user, for screenshots.
  chmod(dir.c_str(), 0755);
  // These are names only; neither file is created here.
  log = dir + "/swaps";
  dump = dir + "/frame.ppm";
}

Probe::~Probe() {
  std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) {
  }
}

std::vector<std::string> Probe::env(long dump_frame, long stop_frame) const {
  // A sanitized program wants its runtime first among the libraries; the
  // probe comes before it, which is harmless, so the check is turned off.
  const char *asan = getenv("ASAN_OPTIONS");
  // The caller's own options are kept in front: detect_leaks=0 becomes
  // detect_leaks=0:verify_asan_link_order=0. With none set, no stray colon is left at the start.
  std::string asan_options = std::string(asan && *asan ? asan : "") +
                             (asan && *asan ? ":" : "") +
                             "verify_asan_link_order=0";
  std::vector<std::string> e = {"LD_PRELOAD=" NOCTURNE_SWAP_PROBE,
                                "NOCTURNE_SWAP_LOG=" + log,
                                "ASAN_OPTIONS=" + asan_options};
  // Frame 0 has a meaning of its own for the dump, so a negative number is what turns it off. For
  // stop_frame below, 0 already means no stop.
  if (dump_frame >= 0) {
    e.push_back("NOCTURNE_SWAP_DUMP=" + dump);
    e.push_back("NOCTURNE_SWAP_DUMP_FRAME=" + std::to_string(dump_frame));
  }
  if (stop_frame > 0)
    e.push_back("NOCTURNE_SWAP_STOP_FRAME=" + std::to_string(stop_frame));
  return e;
}

std::vector<SwapSurface> Probe::surfaces() const { return read_swap_log(log); }

// A surface not yet in the log counts as 0 frames, so a test can poll before the program has made
// it. The log is read again on each call.
long Probe::frames(size_t surface) const {
  std::vector<SwapSurface> s = surfaces();
  return surface < s.size() ? s[surface].frames : 0;
}

RunOptions wayland_run(const HeadlessCompositor &c, const Probe &probe,
                       std::vector<std::string> args, long dump_frame,
                       long stop_frame) {
  RunOptions o;
  o.program = NOCTURNE_WAYLAND_PROGRAM;
  o.args = std::move(args);
  o.env = c.client_env();
  for (const std::string &e : probe.env(dump_frame, stop_frame))
    o.env.push_back(e);
  // Without DISPLAY the program cannot find an X server through the environment and be tested
  // there by mistake.
  o.unset = {"DISPLAY"};
  return o;
}

bool wait_stopped(pid_t pid, double seconds) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  return wait_until(
      [&] {
        // The state follows the command name in parentheses.
        std::string stat = read_file(path);
        // The command name may itself contain a parenthesis, so the last one is sought: in "42 (a)
        // b) T 1" the state is two characters after it. A process that has gone gives no text, and
        // the wait runs to its limit.
        size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() &&
               stat[close + 2] == 'T';
      },
      seconds);
}

Picture compositor_screenshot(const HeadlessCompositor &c,
                              const std::string &output) {
  char tmpl[] = "/tmp/nocturne-shot-XXXXXX";
  // mkstemp() creates the file to reserve a unique name. The descriptor is closed at once because
  // grim is given the name.
  int fd = mkstemp(tmpl);
  if (fd < 0)
    return {};
  close(fd);
  int status = compositor_command(c, {"grim", "-t", "ppm", "-o", output, tmpl});
  Picture p = status == 0 ? picture_from_ppm(read_file(tmpl)) : Picture{};
  unlink(tmpl);
  return p;
}

Picture x_screenshot(const std::string &display) {
  // Read from the server itself: converters of xwd files round some
  // levels by one, which a pixel-exact comparison cannot allow.
  Display *dpy = XOpenDisplay(display.c_str());
  if (!dpy)
    return {};
  // The largest viewable window of the first screen, its inside only.
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned count = 0;
  Window shown = None;
  long area = 0;
  // Only direct children of the root are looked at, not windows nested in them.
  if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      // The comparison is strict, so of two windows of equal area the first listed, the lower in
      // the stacking order, is kept.
      if (XGetWindowAttributes(dpy, children[i], &a) &&
          a.map_state == IsViewable && long(a.width) * a.height > area) {
        area = long(a.width) * a.height;
        shown = children[i];
      }
    }
    XFree(children);
  }
  Picture p;
  XWindowAttributes a;
  // The attributes are asked for again because those in the loop were overwritten by each window
  // in turn. Position 0, 0 is the window's own inside corner, which leaves out its border.
  XImage *image = shown != None && XGetWindowAttributes(dpy, shown, &a)
                      ? XGetImage(dpy, shown, 0, 0,
                                  static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes,
                                  ZPixmap)
                      : nullptr;
  // The shifts below hold only for this layout of 8 bits each with red on top; an image in another
  // layout gives an empty picture.
  if (image && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
      image->blue_mask == 0xff) {
    p.width = image->width;
    p.height = image->height;
    p.rgb.reserve(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        unsigned long v = XGetPixel(image, x, y);
        // The cast keeps the low 8 bits of each shifted value: 0x123456 gives 0x12, 0x34 and 0x56.
        p.rgb.push_back(static_cast<uint8_t>(v >> 16));
        p.rgb.push_back(static_cast<uint8_t>(v >> 8));
        p.rgb.push_back(static_cast<uint8_t>(v));
      }
  }
  if (image)
    XDestroyImage(image);
  XCloseDisplay(dpy);
  return p;
}
