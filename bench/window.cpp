// A window of the benchmark's own on $DISPLAY, kept until standard input
// closes: a cover over the screen that no window manager moves, or an
// unmapped window for "-window-id" runs. Prints the window's id on
// standard output once the server has it.
//
//   bench_window cover WIDTH HEIGHT
//   bench_window unmapped WIDTH HEIGHT
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 4 || (strcmp(argv[1], "cover") != 0 &&
                    strcmp(argv[1], "unmapped") != 0)) {
    fprintf(stderr, "usage: bench_window cover|unmapped WIDTH HEIGHT\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "bench_window: no display\n");
    return 1;
  }
  bool cover = strcmp(argv[1], "cover") == 0;
  XSetWindowAttributes a = {};
  a.override_redirect = cover;
  a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
  Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0,
                           static_cast<unsigned>(atoi(argv[2])),
                           static_cast<unsigned>(atoi(argv[3])), 0,
                           CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &a);
  if (cover)
    XMapRaised(dpy, w);
  XSync(dpy, False);
  printf("0x%lx\n", w);
  fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  XCloseDisplay(dpy);
  return 0;
}
