// Windows of every size X allows, seen from outside the built program: one
// larger than the GL driver can hold ends the program with one line and
// status 1, whether it is the program's own, a foreign one or the root, and
// whether it is that large from the start or resized to it; one beyond the
// driver's largest viewport shows the picture undistorted within it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <string>
#include <vector>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

std::string too_large_line(int width, int height,
                           long long pixels = 268435456) {
  return "engine: a window of " + std::to_string(width) + "x" +
         std::to_string(height) +
         " is more than the GL driver can draw into (at most 32767 pixels a "
         "side and " +
         std::to_string(pixels) + " in all)\n";
}


Window make_window(Display *dpy, unsigned width, unsigned height) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, width,
                                 height, 0, 0, 0);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  return w;
}

// Whether the window shows anything but black.
bool shows_something(Display *dpy, Window w, unsigned width, unsigned height) {
  XImage *image = XGetImage(dpy, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image)
    return false;
  bool any = false;
  for (unsigned y = 0; y < height && !any; y++)
    for (unsigned x = 0; x < width && !any; x++)
      any = (XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) &
             0xffffff) != 0;
  XDestroyImage(image);
  return any;
}

// Whether the program's main thread sleeps between frames: a select with
// no descriptors, entered only after a frame and the XSync behind it, so
// the server has the whole frame by then.
bool between_frames(pid_t pid) {
  FILE *f = fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
  if (!f)
    return false;
  long number = -1;
  unsigned long nfds = 1;
  bool sleeping = fscanf(f, "%ld 0x%lx", &number, &nfds) == 2 &&
                  (number == 23 || number == 270) && nfds == 0; // select, pselect6
  fclose(f);
  return sleeping;
}

// The region once the program has drawn a frame into it (null when it
// never does, or the frame is all black).
XImage *drawn_image(Display *dpy, Window w, pid_t pid, int x, int y, int width,
                    int height) {
  if (!poll_until(120, [&] { return between_frames(pid); }))
    return nullptr;
  XImage *image = XGetImage(dpy, w, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image)
    return nullptr;
  size_t size = static_cast<size_t>(image->bytes_per_line) * image->height;
  for (size_t i = 0; i < size; i++)
    if (image->data[i])
      return image;
  XDestroyImage(image);
  return nullptr;
}

// The program must end by itself with the line and status 1.
void expect_too_large(const RunResult &r, int width, int height,
                      long long pixels = 268435456) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_mesa_noise(r.err), too_large_line(width, height, pixels));
}

const std::vector<std::string> STILL_ENGINE = {
    "-no-move", "-no-spin", "-engine", "BMW M3", "-delay", "100000000"};

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

} // namespace

// Used to die by SIGSEGV in the rasteriser's threads (32767 a side: the
// buffer size wraps), or to report a lost connection to a live server
// (24200 a side: the software swap's 32-bit row offsets), or to draw
// nothing at all (40000 wide, or 12000 a side with 4 samples a pixel). None
// of these reach the driver now.
TEST(WindowSizeProgram, TooLargeFromTheStartEndsWithOneLine) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  Window foreign = make_window(d.dpy, 32767, 32767);
  struct Case {
    std::vector<std::string> args;
    int width, height; // as X makes the window
    long long pixels;  // the limit named
  } cases[] = {
      {{"-geometry", "32767x32767"}, 32767, 32767, 268435456},
      {{"-geometry", "99999x99999"}, 34463, 34463, 268435456}, // 16 bits
      {{"-geometry", "24200x24200"}, 24200, 24200, 268435456},
      {{"-geometry", "40000x100"}, 40000, 100, 268435456},
      {{"-window-id", hex_id(foreign)}, 32767, 32767, 268435456},
      {{"-geometry", "12000x12000", "-xrm", "*multiSample: true"}, 12000,
       12000, 67108864},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RunOptions o = program_on(x.display(), c.args);
    o.timeout_seconds = 60;
    o.stop_at_timeout = true;
    expect_too_large(run_program(o), c.width, c.height, c.pixels);
  }
}

// A window that grows past the limit while the program draws in it: the
// size change ends the program before the driver sees the new size. The
// long pause keeps the resize away from the few microseconds between the
// loop's last look at its events and the driver's own look at the size.
TEST(WindowSizeProgram, ResizedPastTheLimitEndsWithOneLine) {
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "own window" : "-window-id");
    ScopedXvfb x;
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    ASSERT_NE(d.dpy, nullptr);
    Window w = None;
    std::vector<std::string> args = {"-no-move", "-no-spin", "-delay",
                                     "1000000"};
    if (own) {
      args = with(args, {"-geometry", "300x200"});
    } else {
      w = make_window(d.dpy, 300, 200);
      args = with(args, {"-window-id", hex_id(w)});
    }
    RunningProgram program;
    ASSERT_TRUE(start_program(&program, program_on(x.display(), args)));
    if (own) {
      auto wins = wait_for_windows_of_pid(d.dpy, program.pid, 1);
      ASSERT_FALSE(wins.empty());
      w = wins[0];
    }
    // After the first frame, so that the next is a second away.
    ASSERT_TRUE(poll_until(30, [&] { return between_frames(program.pid); }));
    ASSERT_TRUE(shows_something(d.dpy, w, 300, 200)) << "no first frame";
    XResizeWindow(d.dpy, w, 30000, 30000);
    XSync(d.dpy, False);
    expect_too_large(wait_program(&program, 60), 30000, 30000);
  }
}

// The large cases, one after the other because of their memory: a root
// window beyond the driver's largest viewport shows exactly the picture of
// a window of that largest size, shifted to the middle (it was squeezed and
// pushed to the left), and a root window of more than the driver can hold
// ends the program (it used to draw nothing, silently).
TEST(WindowSizeProgram, LargeRootWindows) {
  {
    SCOPED_TRACE("17000x4250 root");
    // Four times wider than tall, far from a strip: the viewport is the
    // window scaled by 16384 / 17000, 16384 x 4096 at (308, 77).
    ScopedXvfb x("17000x4250x24");
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    ASSERT_NE(d.dpy, nullptr);
    Window root = DefaultRootWindow(d.dpy);
    constexpr int VX = 308, VY = 77, VW = 16384, VH = 4096, SH = 4250;
    auto grab = [&](int gx, int gy, int gw, int gh) {
      return XGetImage(d.dpy, root, gx, gy, gw, gh, AllPlanes, ZPixmap);
    };

    // The reference: a window of the viewport's size, top left.
    RunningProgram reference;
    ASSERT_TRUE(start_program(
        &reference,
        program_on(x.display(),
                   with({"-geometry", std::to_string(VW) + "x" +
                                          std::to_string(VH) + "+0+0"},
                        STILL_ENGINE))));
    auto wins = wait_for_windows_of_pid(d.dpy, reference.pid, 1);
    ASSERT_FALSE(wins.empty());
    XImage *want = drawn_image(d.dpy, wins[0], reference.pid, 0, 0, VW, VH);
    RunResult r = stop_program(&reference, SIGTERM, 30);
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    ASSERT_NE(want, nullptr) << "no picture from the reference";

    RunningProgram program;
    ASSERT_TRUE(start_program(
        &program, program_on(x.display(), with({"-root"}, STILL_ENGINE))));
    const int top = SH - VY - VH; // GL counts rows from the bottom
    XImage *got = drawn_image(d.dpy, root, program.pid, VX, top, VW, VH);
    XImage *left = got ? grab(0, 0, VX, SH) : nullptr;
    XImage *right = got ? grab(VX + VW, 0, 17000 - VX - VW, SH) : nullptr;
    r = stop_program(&program, SIGTERM, 30);
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    ASSERT_NE(got, nullptr) << "no picture on the root";

    long differ = 0, lit = 0;
    for (int j = 0; j < VH; j++)
      for (int i = 0; i < VW; i++) {
        unsigned long a = XGetPixel(want, i, j) & 0xffffff;
        unsigned long b = XGetPixel(got, i, j) & 0xffffff;
        lit += a != 0;
        differ += a != b;
      }
    EXPECT_GT(lit, static_cast<long>(VW) * VH / 50) << "a picture to compare";
    // Rasterising at another offset may move an edge pixel here and there.
    EXPECT_LT(differ, static_cast<long>(VW) * VH / 1000);
    long outside = 0;
    for (XImage *side : {left, right})
      for (int j = 0; side && j < side->height; j++)
        for (int i = 0; i < side->width; i++)
          outside += (XGetPixel(side, i, j) & 0xffffff) != 0;
    EXPECT_EQ(outside, 0) << "nothing beside the viewport";
    for (XImage *image : {want, got, left, right})
      if (image)
        XDestroyImage(image);
  }
  {
    SCOPED_TRACE("32767x9300 root");
    ScopedXvfb x("32767x9300x24");
    ASSERT_TRUE(x.ok);
    RunOptions o = program_on(x.display(), with({"-root"}, STILL_ENGINE));
    o.timeout_seconds = 60;
    o.stop_at_timeout = true;
    expect_too_large(run_program(o), 32767, 9300);
  }
}
