// Loaded into the program under test (LD_PRELOAD): counts the frames each
// EGL surface shows and can keep one of them. Every eglSwapBuffers appends
// "SURFACE FRAME WIDTH HEIGHT" to the file NOCTURNE_SWAP_LOG (surfaces
// numbered from 0 in the order they first swap, frames from 1; a surface
// made after another was destroyed gets a number of its own, even where
// the driver hands out the old handle again); with
// NOCTURNE_SWAP_DUMP_FRAME=N and NOCTURNE_SWAP_DUMP=PATH, the back buffer
// of surface 0's N-th frame is written to PATH as a binary PPM just before
// it is shown (0: every frame, each replacing the last, written whole
// before it takes the name); the other surfaces' N-th frames go to
// PATH.1, PATH.2, ... With NOCTURNE_SWAP_STOP_FRAME=N the program stops
// itself (SIGSTOP) just before surface 0 shows frame N + 1, so that every
// surface shows its N-th frame, still, until it is continued: a test can
// then judge what the compositor or X server shows. With
// NOCTURNE_SWAP_STEP=1 as well it stops again before each of surface 0's
// later frames, so that each continuation lets one frame more through. It sees the program
// exactly as the compositor or X server would get it, whichever window
// system the program runs on.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SwapFn = EGLBoolean (*)(EGLDisplay, EGLSurface);
using DestroyFn = EGLBoolean (*)(EGLDisplay, EGLSurface);

struct Counted {
  EGLSurface surface;
  long frames;
};
std::vector<Counted> counted;

void dump_back_buffer(const char *path, int w, int h) {
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
  GLint pack = 4, read_buffer = GL_BACK;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glReadBuffer(static_cast<GLenum>(read_buffer));
  glPixelStorei(GL_PACK_ALIGNMENT, pack);
  std::string tmp = std::string(path) + ".part";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f)
    return;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  // GL's rows run bottom up.
  for (int y = h - 1; y >= 0; y--)
    fwrite(pixels.data() + static_cast<size_t>(y) * w * 3, 1,
           static_cast<size_t>(w) * 3, f);
  fclose(f);
  rename(tmp.c_str(), path);
}

} // namespace

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  static SwapFn real =
      reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "eglSwapBuffers"));
  size_t index = 0;
  while (index < counted.size() && counted[index].surface != surface)
    index++;
  if (index == counted.size())
    counted.push_back({surface, 0});
  long frame = ++counted[index].frames;
  EGLint w = 0, h = 0;
  eglQuerySurface(display, surface, EGL_WIDTH, &w);
  eglQuerySurface(display, surface, EGL_HEIGHT, &h);

  const char *stop = getenv("NOCTURNE_SWAP_STOP_FRAME");
  const char *step = getenv("NOCTURNE_SWAP_STEP");
  if (stop && index == 0 &&
      (frame == atol(stop) + 1 ||
       (step && atoi(step) == 1 && frame > atol(stop) + 1)))
    raise(SIGSTOP);
  const char *dump = getenv("NOCTURNE_SWAP_DUMP");
  const char *at = getenv("NOCTURNE_SWAP_DUMP_FRAME");
  if (dump && at && (atol(at) == 0 || frame == atol(at))) {
    std::string path = dump;
    if (index > 0)
      path += "." + std::to_string(index);
    dump_back_buffer(path.c_str(), w, h);
  }
  if (const char *log = getenv("NOCTURNE_SWAP_LOG"))
    if (FILE *f = fopen(log, "a")) {
      fprintf(f, "%zu %ld %d %d\n", index, frame, w, h);
      fclose(f);
    }
  return real ? real(display, surface) : EGL_FALSE;
}

extern "C" EGLBoolean eglDestroySurface(EGLDisplay display,
                                        EGLSurface surface) {
  static DestroyFn real =
      reinterpret_cast<DestroyFn>(dlsym(RTLD_NEXT, "eglDestroySurface"));
  for (Counted &c : counted)
    if (c.surface == surface)
      c.surface = EGL_NO_SURFACE;
  return real ? real(display, surface) : EGL_FALSE;
}
