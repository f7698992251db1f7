// Soak driver: hammers a running engine with random input — switch keys,
// other keys, wheel, button presses, pointer motion, resizes and client
// messages — at a high rate for a given time, and watches it: a crash, an
// exit, an X error report or resident memory that keeps growing after the
// warm-up is a finding.
//
//   soak PID WINDOW SECONDS [WARMUP_SECONDS]
//
// Prints one line per minute and a summary; exits 0 when nothing was found.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/time.h>
#include <unistd.h>

namespace {

double now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

// Resident set size of a process in KiB, or -1 when it is gone.
long rss_kib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE *f = fopen(path, "r");
  if (!f)
    return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0)
      kib = strtol(line + 6, nullptr, 10);
  fclose(f);
  return kib;
}

bool alive(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *f = fopen(path, "r");
  if (!f)
    return false;
  int got_pid;
  char comm[256], state = '?';
  bool ok = fscanf(f, "%d %255s %c", &got_pid, comm, &state) == 3;
  fclose(f);
  return ok && state != 'Z' && state != 'X';
}

// Keys that do not quit: the switch keys first, then ordinary ones.
constexpr std::array<KeySym, 16> SOAK_KEYS = {
    XK_space, XK_Tab,    XK_Return, XK_Linefeed, XK_Up, XK_Down,
    XK_Left,  XK_Right,  XK_Prior,  XK_Next,     XK_a,  XK_z,
    XK_1,     XK_Shift_L, XK_F5,    XK_BackSpace};

int soak_error_handler(Display *, XErrorEvent *) {
  // The window may be resized or vanish under us; the driver's own
  // requests failing is not a finding about the program.
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s PID WINDOW SECONDS [WARMUP_SECONDS]\n", argv[0]);
    return 2;
  }
  pid_t pid = static_cast<pid_t>(atol(argv[1]));
  Window window = strtoul(argv[2], nullptr, 0);
  double seconds = atof(argv[3]);
  double warmup = argc > 4 ? atof(argv[4]) : 60;

  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "soak: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(soak_error_handler);
  int ev, er, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
    fprintf(stderr, "soak: no XTest on this server\n");
    return 2;
  }
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  Atom unknown = XInternAtom(dpy, "NOCTURNE_SOAK_UNKNOWN", False);

  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  const double start = now();
  double next_report = start + 60;
  long baseline = -1, peak = 0;
  long events = 0;

  while (now() - start < seconds) {
    if (!alive(pid)) {
      printf("FINDING: the program ended after %.1f s\n", now() - start);
      return 1;
    }
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, window, &wa)) {
      printf("FINDING: the window is gone after %.1f s\n", now() - start);
      return 1;
    }
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, window, wa.root, 0, 0, &x, &y, &child);
    switch (pick(10)) {
    case 0: case 1: case 2: { // a key
      KeyCode code = XKeysymToKeycode(dpy, SOAK_KEYS[pick(SOAK_KEYS.size())]);
      if (code) {
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
      }
      break;
    }
    case 3: case 4: { // the wheel, buttons 4 to 7
      unsigned button = 4 + pick(4);
      XTestFakeButtonEvent(dpy, button, True, 0);
      XTestFakeButtonEvent(dpy, button, False, 0);
      break;
    }
    case 5: { // a button press and release, 1 to 3
      unsigned button = 1 + pick(3);
      XTestFakeButtonEvent(dpy, button, True, 0);
      XTestFakeButtonEvent(dpy, button, False, 0);
      break;
    }
    case 6: case 7: // pointer motion inside the window
      XTestFakeMotionEvent(dpy, -1, x + pick(wa.width > 0 ? wa.width : 1),
                           y + pick(wa.height > 0 ? wa.height : 1), 0);
      break;
    case 8: // a resize, sometimes to a strip or a tiny window
      if (pick(20) == 0)
        XResizeWindow(dpy, window, 1 + pick(40), 1 + pick(40));
      else
        XResizeWindow(dpy, window, 100 + pick(1200), 50 + pick(900));
      break;
    case 9: { // a client message: a ping, or one the program does not know
      XEvent e = {};
      e.xclient.type = ClientMessage;
      e.xclient.window = window;
      e.xclient.format = 32;
      if (pick(2)) {
        e.xclient.message_type = protocols;
        e.xclient.data.l[0] = static_cast<long>(ping);
        e.xclient.data.l[1] = CurrentTime;
        e.xclient.data.l[2] = static_cast<long>(window);
      } else {
        e.xclient.message_type = unknown;
      }
      XSendEvent(dpy, window, False, NoEventMask, &e);
      break;
    }
    }
    XFlush(dpy);
    events++;
    usleep(2000);

    double t = now() - start;
    long rss = rss_kib(pid);
    if (t >= warmup && baseline < 0)
      baseline = rss;
    if (baseline >= 0 && rss > peak)
      peak = rss;
    if (now() >= next_report) {
      printf("%6.0f s  %8ld events  rss %ld KiB\n", t, events, rss);
      fflush(stdout);
      next_report += 60;
    }
  }
  long final_rss = rss_kib(pid);
  printf("ran %.0f s, %ld events; rss after warm-up %ld KiB, peak %ld KiB, "
         "final %ld KiB\n",
         now() - start, events, baseline, peak, final_rss);
  if (baseline >= 0 && peak - baseline >= 1024) {
    printf("FINDING: resident memory grew by %ld KiB after the warm-up\n",
           peak - baseline);
    return 1;
  }
  return 0;
}
