#include "tools/progfuzz/x11.h"

#include "tools/progfuzz/common.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace progfuzz {

// Set while a case runs, for the I/O error handler.
pid_t running_child = -1;
Server *worker_server = nullptr;
int result_fd = -1;
long running_case = -1;

namespace {

int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

std::vector<unsigned long> cardinal_property(Display *dpy, Window w,
                                             Atom prop) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 4, False, XA_CARDINAL, &actual,
                         &format, &n, &after, &data) == Success &&
      data && actual == XA_CARDINAL && format == 32) {
    auto *items = reinterpret_cast<unsigned long *>(data);
    out.assign(items, items + n);
  }
  if (data)
    XFree(data);
  return out;
}

// How the program can be told to quit, once it shows itself.
struct Target {
  Window window = None;
  bool keys = false; // reads keys there; else watches its structure
};

// The program's windows (by _NET_WM_PID) and the windows it has selected
// input on; only it selects input anywhere on this server.
Target find_target(Display *dpy, pid_t pid, Window foreign) {
  Target t;
  Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  for (int s = 0; s < ScreenCount(dpy); s++) {
    Window root = RootWindow(dpy, s), r, parent, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, root, &r, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n; i++) {
        auto p = cardinal_property(dpy, kids[i], net_wm_pid);
        if (p.size() == 1 && p[0] == static_cast<unsigned long>(pid)) {
          t.window = kids[i];
          t.keys = true;
          break;
        }
      }
      if (kids)
        XFree(kids);
    }
    if (t.window)
      return t;
  }
  std::vector<Window> candidates;
  if (foreign)
    candidates.push_back(foreign);
  for (int s = 0; s < ScreenCount(dpy); s++)
    candidates.push_back(RootWindow(dpy, s));
  for (Window w : candidates) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a))
      continue;
    if (a.all_event_masks & KeyPressMask)
      return Target{w, true};
    if (a.all_event_masks & StructureNotifyMask)
      return Target{w, false};
  }
  return t;
}

void send_key(Display *dpy, Window w, KeySym sym, unsigned state) {
  XEvent e = {};
  e.xkey.type = KeyPress;
  e.xkey.display = dpy;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(dpy);
  e.xkey.keycode = XKeysymToKeycode(dpy, sym);
  e.xkey.state = state;
  e.xkey.same_screen = True;
  e.xkey.x = e.xkey.y = 5;
  XSendEvent(dpy, w, True, KeyPressMask, &e);
  e.xkey.type = KeyRelease;
  XSendEvent(dpy, w, True, KeyReleaseMask, &e);
}

void send_message(Display *dpy, Window w, long mask, Atom type, long d0) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy;
  e.xclient.window = w;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = d0;
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, mask, &e);
}

void quit(Display *dpy, const Target &t) {
  if (t.keys) {
    send_key(dpy, t.window, XK_q, 0);
  } else {
    send_message(dpy, t.window, StructureNotifyMask,
                 XInternAtom(dpy, "WM_PROTOCOLS", False),
                 static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False)));
  }
  XSync(dpy, False);
}

// What another client might do to the program mid-run.
void poke(Display *dpy, const Target &t, const Case &c) {
  switch (c.poke) {
  case 1:
    XResizeWindow(dpy, t.window, static_cast<unsigned>(c.poke_a),
                  static_cast<unsigned>(c.poke_b));
    break;
  case 2: {
    static const KeySym keys[] = {XK_space, XK_Tab, XK_Return, XK_a,
                                  XK_Left,  XK_Prior, XK_Shift_L, XK_F1};
    send_key(dpy, t.window, keys[c.poke_a % 8], c.poke_b % 2 ? ShiftMask : 0);
    break;
  }
  case 3: {
    XEvent e = {};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = dpy;
    e.xbutton.window = t.window;
    e.xbutton.root = DefaultRootWindow(dpy);
    e.xbutton.button = static_cast<unsigned>(c.poke_a % 9 + 1);
    e.xbutton.same_screen = True;
    XSendEvent(dpy, t.window, True, ButtonPressMask, &e);
    e.xbutton.type = ButtonRelease;
    XSendEvent(dpy, t.window, True, ButtonReleaseMask, &e);
    break;
  }
  case 4:
    send_message(dpy, t.window, t.keys ? NoEventMask : StructureNotifyMask,
                 XInternAtom(dpy, "WM_PROTOCOLS", False),
                 c.poke_a % 2 ? static_cast<long>(XInternAtom(
                                    dpy, "_NET_WM_PING", False))
                              : c.poke_b);
    break;
  case 5:
    send_message(dpy, t.window, t.keys ? NoEventMask : StructureNotifyMask,
                 static_cast<Atom>(c.poke_a % 2 ? c.poke_b : 0), c.poke_a);
    break;
  default:
    XMoveWindow(dpy, t.window, static_cast<int>(c.poke_a - 1500),
                static_cast<int>(c.poke_b - 1500));
  }
  XSync(dpy, False);
}

// A window of ours for the program to draw into: the default visual or
// another one of the screen, and on the 8-bit screen perhaps a colormap
// without a free cell.
Window make_foreign(Display *dpy, const Case &c, Colormap *made) {
  int scr = c.screen < ScreenCount(dpy) ? c.screen : 0;
  Window root = RootWindow(dpy, scr);
  Visual *visual = DefaultVisual(dpy, scr);
  int depth = DefaultDepth(dpy, scr);
  Colormap cmap = None;
  if (c.foreign_other_visual) {
    XVisualInfo tmpl = {};
    tmpl.screen = scr;
    int n = 0;
    XVisualInfo *vi = XGetVisualInfo(dpy, VisualScreenMask, &tmpl, &n);
    if (vi && n > 0) {
      XVisualInfo &v = vi[(c.foreign_w + c.foreign_h) % n];
      visual = v.visual;
      depth = v.depth;
    }
    if (vi)
      XFree(vi);
  }
  if (visual != DefaultVisual(dpy, scr) || c.foreign_full_colormap) {
    bool writable = visual->c_class == PseudoColor ||
                    visual->c_class == GrayScale ||
                    visual->c_class == DirectColor;
    cmap = XCreateColormap(dpy, root, visual, AllocNone);
    if (c.foreign_full_colormap && writable) {
      unsigned long pixels[256], masks[1];
      int cells = visual->map_entries < 256 ? visual->map_entries : 256;
      while (cells > 0 &&
             !XAllocColorCells(dpy, cmap, False, masks, 0, pixels,
                               static_cast<unsigned>(cells)))
        cells--;
    }
  }
  XSetWindowAttributes a = {};
  unsigned long mask = CWBorderPixel | CWBackPixel;
  if (cmap) {
    a.colormap = cmap;
    mask |= CWColormap;
  }
  Window w = XCreateWindow(dpy, root, 10, 10, c.foreign_w, c.foreign_h, 0,
                           depth, InputOutput, visual, mask, &a);
  if (w && !c.foreign_unmapped)
    XMapWindow(dpy, w);
  XSync(dpy, False);
  *made = cmap;
  return w;
}

} // namespace

bool server_alive(Server &s) {
  if (s.pid <= 0)
    return false;
  int st;
  return waitpid(s.pid, &st, WNOHANG) == 0;
}

void server_stop(Server &s) {
  if (s.dpy) {
    XCloseDisplay(s.dpy);
    s.dpy = nullptr;
  }
  if (s.pid > 0) {
    kill(s.pid, SIGTERM);
    int st;
    waitpid(s.pid, &st, 0);
  }
  s.pid = -1;
}

bool server_start(Server &s) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    int keep = dup(fds[1]); // without close-on-exec
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setpgid(0, 0);
    // Out of the terminal's process group, it ends with its worker instead.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", keep);
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24",
           "-screen", "1", "800x600x8", "-nolisten", "tcp", "-noreset",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  std::string num;
  char ch;
  double end = now() + 60;
  pollfd p = {fds[0], POLLIN, 0};
  while (now() < end) {
    if (poll(&p, 1, 1000) > 0) {
      ssize_t n = read(fds[0], &ch, 1);
      if (n <= 0 || ch == '\n')
        break;
      num += ch;
    }
  }
  close(fds[0]);
  s.pid = pid;
  if (num.empty()) {
    server_stop(s);
    return false;
  }
  s.number = atoi(num.c_str());
  std::string name = ":" + num;
  s.dpy = XOpenDisplay(name.c_str());
  if (!s.dpy) {
    server_stop(s);
    return false;
  }
  return true;
}

std::string display_name(const Server &s) {
  return ":" + std::to_string(s.number);
}

int on_io_error(Display *) {
  if (running_child > 0)
    kill(running_child, SIGKILL);
  if (worker_server && worker_server->pid > 0)
    kill(worker_server->pid, SIGKILL);
  char line[64];
  int n = snprintf(line, sizeof line, "%ld RETRY\n", running_case);
  if (result_fd >= 0 && write(result_fd, line, static_cast<size_t>(n)) < 0)
    _exit(4);
  _exit(3);
}

XCase x11_prepare(Display *dpy, const Case &c) {
  XSetErrorHandler(ignore_x_errors);
  XCase x;
  x.foreign = c.foreign ? make_foreign(dpy, c, &x.cmap) : None;
  x.ids.window = x.foreign;
  int scr = c.screen < ScreenCount(dpy) ? c.screen : 0;
  x.ids.root = RootWindow(dpy, scr);
  XVisualInfo tmpl = {};
  tmpl.screen = scr;
  int nvis = 0;
  if (XVisualInfo *vi = XGetVisualInfo(dpy, VisualScreenMask, &tmpl, &nvis)) {
    for (int i = 0; i < nvis; i++)
      x.ids.visuals.push_back(vi[i].visualid);
    XFree(vi);
  }
  return x;
}

void x11_drive(Display *dpy, pid_t pid, const XCase &x, const Case &c,
               double start, RunFacts *run) {
  Target t;
  // Start-up: until the program shows itself, exits, or the bound passes.
  while (!run->exited && now() - start < cfg.start_bound) {
    if (waitpid(pid, &run->status, WNOHANG) == pid) {
      run->exited = true;
      break;
    }
    t = find_target(dpy, pid, x.foreign);
    if (t.window)
      break;
    sleep_seconds(0.02);
  }
  run->showed = t.window != None;
  if (!run->exited && t.window) {
    double ready = now();
    if (c.poke &&
        !(run->exited = reap(pid, &run->status, ready + cfg.run_seconds / 2)))
      poke(dpy, t, c);
    if (!run->exited &&
        !(run->exited = reap(pid, &run->status, ready + cfg.run_seconds))) {
      quit(dpy, t);
      run->quit_sent = true;
      run->exited = reap(pid, &run->status, now() + cfg.quit_bound);
    }
  } else if (!run->exited) {
    // Alive, yet no window and no input selected anywhere: every way to a
    // window selects input long before this, so it is stuck.
    kill(pid, SIGTERM);
    run->signalled_by_us = true;
    run->exited = reap(pid, &run->status, now() + cfg.quit_bound);
    run->stuck = true;
  }
}

void x11_finish(Display *dpy, const XCase &x) {
  if (x.foreign)
    XDestroyWindow(dpy, x.foreign);
  if (x.cmap)
    XFreeColormap(dpy, x.cmap);
  XSync(dpy, False);
}

} // namespace progfuzz
