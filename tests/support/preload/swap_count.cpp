// Preloaded (LD_PRELOAD) into the program by tests that need to know how
// many frames it puts on each window: every eglSwapBuffers is counted
// against the X window its surface was made for, in a file the test maps
// (NOCTURNE_SWAP_COUNT_FILE, made by the test with the size of a
// SwapCountFile). Counting costs one atomic add per frame.
#include <EGL/egl.h>

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/support/swap_count.h"

namespace {

struct SurfaceSlot {
  EGLSurface surface;
  int slot;
};
// Surfaces are made on the one drawing thread; the table needs no lock.
SurfaceSlot surfaces[SWAP_COUNT_WINDOWS];
int surface_count = 0;

SwapCountFile *shared_counts() {
  static SwapCountFile *file = [] {
    const char *path = getenv("NOCTURNE_SWAP_COUNT_FILE");
    if (!path)
      return static_cast<SwapCountFile *>(nullptr);
    int fd = open(path, O_RDWR);
    if (fd < 0)
      return static_cast<SwapCountFile *>(nullptr);
    void *p = mmap(nullptr, sizeof(SwapCountFile), PROT_READ | PROT_WRITE,
                   MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<SwapCountFile *>(p);
  }();
  return file;
}

template <typename F> F next_symbol(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" EGLSurface eglCreatePlatformWindowSurface(
    EGLDisplay dpy, EGLConfig config, void *native_window,
    const EGLAttrib *attribs) {
  using Fn = EGLSurface (*)(EGLDisplay, EGLConfig, void *, const EGLAttrib *);
  static Fn real = next_symbol<Fn>("eglCreatePlatformWindowSurface");
  EGLSurface surface = real(dpy, config, native_window, attribs);
  SwapCountFile *file = shared_counts();
  if (surface != EGL_NO_SURFACE && file && surface_count < SWAP_COUNT_WINDOWS) {
    int slot = surface_count;
    surfaces[surface_count++] = {surface, slot};
    // The X platform takes a pointer to the window id.
    uint64_t window = *static_cast<unsigned long *>(native_window);
    file->windows[slot].window.store(window);
  }
  return surface;
}

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  using Fn = EGLBoolean (*)(EGLDisplay, EGLSurface);
  static Fn real = next_symbol<Fn>("eglSwapBuffers");
  EGLBoolean ok = real(dpy, surface);
  if (SwapCountFile *file = shared_counts()) {
    for (int i = 0; i < surface_count; i++)
      if (surfaces[i].surface == surface)
        file->windows[surfaces[i].slot].swaps.fetch_add(1);
  }
  return ok;
}
