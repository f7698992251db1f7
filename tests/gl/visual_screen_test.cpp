// What a compositing manager shows of the program's window, read from the
// X server's framebuffer file: a window on an ARGB visual hands its alpha
// to the compositing manager, which blends the windows beneath through
// every translucent pixel. A class name must give an opaque window.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/egl_visuals.h"
#include "tests/support/host_window_probe.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

uint32_t be32(const std::string &b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

// The screen as Xvfb keeps it in its -fbdir file (XWD, 32 bits a pixel on
// a 24-bit screen); empty when it is not readable as that.
Picture read_framebuffer(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)),
                std::istreambuf_iterator<char>());
  Picture p;
  if (b.size() < 100)
    return p;
  uint32_t header = be32(b, 0), width = be32(b, 16), height = be32(b, 20),
           byte_order = be32(b, 28), bpp = be32(b, 44),
           bytes_per_line = be32(b, 48), red = be32(b, 56),
           green = be32(b, 60), blue = be32(b, 64), ncolors = be32(b, 76);
  size_t data = size_t{header} + size_t{ncolors} * 12;
  if (bpp != 32 || red != 0xff0000 || green != 0xff00 || blue != 0xff ||
      width > 8192 || height > 8192 ||
      b.size() < data + size_t{bytes_per_line} * height)
    return p;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.rgb.resize(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      const char *s = b.data() + data + size_t{y} * bytes_per_line + x * 4;
      auto byte = [&](int i) { return static_cast<uint8_t>(s[i]); };
      // LSBFirst (0): B G R x in memory.
      uint8_t *d = p.rgb.data() + (size_t{y} * width + x) * 3;
      d[0] = byte_order == 0 ? byte(2) : byte(1);
      d[1] = byte_order == 0 ? byte(1) : byte(2);
      d[2] = byte_order == 0 ? byte(0) : byte(3);
    }
  return p;
}

// Red, or the engine's colours blended with red: clearly more red than
// green or blue. The block's yellow over red turns orange as soon as a
// fifth of red comes through.
bool reddish(const uint8_t *px) {
  return px[0] > 128 && px[0] > px[1] * 1.6 && px[0] > px[2] * 1.6;
}

long count_reddish(const Picture &p) {
  long n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      n += reddish(p.at(x, y));
  return n;
}

long count_dark(const Picture &p) {
  long n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const uint8_t *px = p.at(x, y);
      n += px[0] < 16 && px[1] < 16 && px[2] < 16;
    }
  return n;
}

// A private server with a framebuffer file, a red window over the whole
// screen (what the compositing manager paints beneath) and picom.
struct CompositedScreen {
  std::string dir;
  ScopedXvfb x;
  ScopedDisplay d;
  RunningProgram compositor;
  Window argb = 0;
  std::string seen_at_patch = "no framebuffer"; // for a failure message

  static std::string make_dir() {
    char name[] = "/tmp/nocturne-fb-XXXXXX";
    return mkdtemp(name) ? name : "";
  }
  CompositedScreen()
      : dir(make_dir()), x("1280x720x24", "-fbdir " + dir),
        d(x.ok ? x.display() : nullptr) {}
  ~CompositedScreen() {
    if (compositor.pid > 0)
      stop_program(&compositor, SIGKILL, 5);
    if (!dir.empty()) {
      unlink((dir + "/Xvfb_screen0").c_str());
      rmdir(dir.c_str());
    }
  }

  Picture screen() const { return read_framebuffer(dir + "/Xvfb_screen0"); }

  Window plain_window(Visual *visual, int depth, unsigned long pixel, int x0,
                      int y0, int w, int h) {
    Window root = DefaultRootWindow(d.dpy);
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    a.background_pixel = pixel;
    a.border_pixel = 0;
    a.colormap = XCreateColormap(d.dpy, root, visual, AllocNone);
    Window win = XCreateWindow(
        d.dpy, root, x0, y0, static_cast<unsigned>(w),
        static_cast<unsigned>(h), 0, depth, InputOutput, visual,
        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &a);
    XMapRaised(d.dpy, win);
    XSync(d.dpy, False);
    return win;
  }

  // The red desktop, a half-transparent black ARGB patch over it at the
  // bottom right, and picom, once it shows the patch blended: the proof
  // that this compositing manager blends ARGB windows here.
  bool start() {
    if (!d.dpy || dir.empty())
      return false;
    Screen *s = DefaultScreenOfDisplay(d.dpy);
    plain_window(DefaultVisualOfScreen(s), DefaultDepthOfScreen(s), 0xff0000,
                 0, 0, 1280, 720);
    XVisualInfo tmpl = {};
    tmpl.depth = 32;
    tmpl.c_class = TrueColor;
    tmpl.screen = 0;
    int n = 0;
    XVisualInfo *vi = XGetVisualInfo(
        d.dpy, VisualDepthMask | VisualClassMask | VisualScreenMask, &tmpl, &n);
    if (!vi)
      return false;
    // Premultiplied: alpha 0x80 of black.
    argb = plain_window(vi->visual, 32, 0x80000000, 1100, 600, 100, 80);
    XFree(vi);
    RunOptions o = program_on(x.display(), {"--backend", "xrender",
                                            "--config", "/dev/null"});
    o.program = "/usr/bin/picom";
    if (!start_program(&compositor, o))
      return false;
    return poll_until(60, [&] {
      Picture p = screen();
      if (p.empty())
        return false;
      const uint8_t *px = p.at(1150, 640);
      seen_at_patch = std::to_string(px[0]) + "," + std::to_string(px[1]) +
                      "," + std::to_string(px[2]);
      return px[0] > 100 && px[0] < 160 && px[1] < 16 && px[2] < 16;
    });
  }
};

// Reddish pixels inside the program's window once it has drawn, the most
// over a few frames.
struct Seen {
  bool drew = false;
  long reddish = -1;
  int depth = 0;
  std::string err;
};

Seen run_and_look(CompositedScreen &cs, std::vector<std::string> args) {
  Seen seen;
  for (const char *a : {"-geometry", "400x300+100+100", "-engine", "BMW M3"})
    args.push_back(a);
  RunningProgram program;
  if (!start_program(&program, program_on(cs.x.display(), args)))
    return seen;
  auto wins = wait_for_windows_of_pid(cs.d.dpy, program.pid, 1);
  if (wins.size() == 1) {
    XWindowAttributes xgwa = {};
    XGetWindowAttributes(cs.d.dpy, wins[0], &xgwa);
    seen.depth = xgwa.depth;
    // Drawn: the block and the dark background show, whether the
    // compositing manager blends red through the block or not (before the
    // first frame an ARGB window is all red, an opaque one all black).
    auto window = [&] {
      Picture p = cs.screen();
      return p.empty() ? p : picture_crop(p, 100, 100, 400, 300);
    };
    seen.drew = poll_until(60, [&] {
      Picture w = window();
      if (w.empty())
        return false;
      long dark = count_dark(w), red = count_reddish(w);
      return dark > 20000 && dark + red < 400L * 300 - 2000;
    });
    // The block moves with the crank; a few looks apart see it at
    // several angles.
    for (int i = 0; seen.drew && i < 5; i++) {
      seen.reddish = std::max(seen.reddish, count_reddish(window()));
      usleep(200000);
    }
    send_key(cs.d.dpy, wins[0], XK_q);
  }
  RunResult r = seen.drew ? wait_program(&program, 20)
                          : stop_program(&program, SIGKILL, 20);
  seen.err = r.err;
  return seen;
}

} // namespace

// With a class name, whatever the Mesa release draws into, the block stays
// yellow over the red desktop: only the spark plugs are red. Mesa 25 draws
// into the depth-32 visual, which -visual TrueColor used to take: then the
// block showed orange, some 1,800 to 8,000 reddish pixels of the window's
// 120,000 against about 200 with the default visual.
TEST(VisualScreen, ClassNameShowsNoDesktopThroughTheWindow) {
  CompositedScreen cs;
  ASSERT_TRUE(cs.x.ok);
  ASSERT_TRUE(cs.start()) << "picom shows no ARGB window blended: "
                          << cs.seen_at_patch;
  Seen plain = run_and_look(cs, {});
  ASSERT_TRUE(plain.drew) << plain.err;
  Seen classed = run_and_look(cs, {"-visual", "TrueColor"});
  ASSERT_TRUE(classed.drew) << classed.err;
  EXPECT_EQ(classed.depth, 24);
  // The plugs' red varies a little with the angle and the frame seen; a
  // block blended with red adds thousands. 1,000 lies well between.
  EXPECT_LT(classed.reddish, plain.reddish + 1000)
      << "default visual: " << plain.reddish;
  EXPECT_LT(plain.reddish, 1000);
}

// An ARGB visual named by id is taken as asked, and where GL draws into it
// the compositing manager shows the desktop through the translucent block,
// as the manual says: the same screen test sees what the other one rules
// out.
TEST(VisualScreen, ArgbVisualNamedByIdShowsTheDesktopThrough) {
  CompositedScreen cs;
  ASSERT_TRUE(cs.x.ok);
  ASSERT_TRUE(cs.start()) << "picom shows no ARGB window blended: "
                          << cs.seen_at_patch;
  auto all = screen_visuals(cs.d.dpy, 0);
  const ScreenVisual *argb = find_visual(all, [](const ScreenVisual &v) {
    return v.visual_class == TrueColor && v.alpha;
  });
  ASSERT_NE(argb, nullptr);
  if (!argb->drawable) {
    // Mesa 22: the program ends, as VisualProgram tests in full.
    RunResult r = run_program(
        program_on(cs.x.display(), {"-visual", hex_id(argb->id)}));
    EXPECT_EQ(r.status, 1) << r.err;
    return;
  }
  Seen plain = run_and_look(cs, {});
  ASSERT_TRUE(plain.drew) << plain.err;
  Seen seen = run_and_look(cs, {"-visual", hex_id(argb->id)});
  ASSERT_TRUE(seen.drew) << seen.err;
  EXPECT_EQ(seen.depth, 32);
  EXPECT_GT(seen.reddish, plain.reddish + 1000)
      << "default visual: " << plain.reddish;
}
