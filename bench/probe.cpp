// The benchmark's probe, preloaded (LD_PRELOAD) into the program or the
// bare harness. It counts frames at eglSwapBuffers and heap allocations at
// malloc and its kin, and after a warm-up measures for a fixed time or
// frame count, writes its figures to a file and ends the process.
//
// Its own cost per frame is one clock read and a few stores after the real
// swap, and one atomic increment per allocation: far below the
// milliseconds being measured, and the same in both processes compared.
//
// Settings, all from the environment:
//   BENCH_OUT            file that receives the figures (required)
//   BENCH_T0_NS          CLOCK_REALTIME of the launch, for the start-up time
//   BENCH_WARMUP         frames before measuring (default 50)
//   BENCH_SECONDS        measure for this long (default 3)
//   BENCH_FRAMES         or for this many frames, whichever comes first
//   BENCH_SWITCH_EVERY   send a space key to the window every N frames
//   BENCH_RSS_AT         frame numbers at which to record resident memory
//   BENCH_CALLGRIND      zero callgrind's counters when measuring begins
//   BENCH_SWAPS_PER_FRAME  swaps that make one frame (default 1; a picture
//                        shown on several surfaces swaps each of them)
//   BENCH_WATCH_PID      another process (a compositor) whose processor
//                        time over the measured frames is reported too
#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

std::atomic<unsigned long> all_allocations{0};
std::atomic<unsigned long> main_allocations{0};
std::atomic<unsigned long> own_allocations{0};
std::atomic<unsigned long> allocated_bytes{0};
pthread_t main_thread;
bool main_thread_known = false;
// The executable's code: an allocation called from here is the program's
// own rather than a library's.
uintptr_t own_code_begin = 0, own_code_end = 0;
uintptr_t own_load_bias = 0;
// Where the program's own allocations came from while measuring, as
// offsets for addr2line.
constexpr int SITE_LIMIT = 32;
std::atomic<int> site_count{0};
uintptr_t sites[SITE_LIMIT];
bool measuring = false;

inline void count(size_t bytes, void *caller) {
  all_allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (main_thread_known && pthread_equal(pthread_self(), main_thread))
    main_allocations.fetch_add(1, std::memory_order_relaxed);
  auto at = reinterpret_cast<uintptr_t>(caller);
  if (at >= own_code_begin && at < own_code_end) {
    own_allocations.fetch_add(1, std::memory_order_relaxed);
    if (measuring) {
      int k = site_count.fetch_add(1, std::memory_order_relaxed);
      if (k < SITE_LIMIT)
        sites[k] = at - own_load_bias;
    }
  }
}

#define COUNT(bytes) count((bytes), __builtin_return_address(0))

// The first object dl_iterate_phdr reports is the executable.
int find_own_code(struct dl_phdr_info *info, size_t, void *) {
  own_load_bias = info->dlpi_addr;
  for (int k = 0; k < info->dlpi_phnum; k++) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[k];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
      own_code_begin = info->dlpi_addr + ph.p_vaddr;
      own_code_end = own_code_begin + ph.p_memsz;
    }
  }
  return 1;
}

constexpr int RSS_POINTS = 16;

struct Settings {
  const char *out;
  long long t0_ns;
  long warmup;
  double seconds;
  long frames;
  long switch_every;
  long swaps_per_frame;
  long watch_pid;
  long rss_at[RSS_POINTS];
  int rss_count;
  bool callgrind;
};

struct Run {
  long frame;
  long long first_swap_ns;    // realtime
  long long start_ns;         // monotonic, at the end of the warm-up
  long long start_cpu_ns;     // process processor time, then
  long long start_watched_ns; // the watched process's, then
  long swaps;
  unsigned long start_all, start_main, start_own, start_bytes;
  long rss_frame[RSS_POINTS];
  long rss_kib[RSS_POINTS];
  long heap_kib[RSS_POINTS]; // in use by malloc, all arenas
  int rss_done;
  Window window;
  Display *input_display;
};

Settings settings;
Run run;
bool active = false;

long long clock_ns(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long env_long(const char *name, long fallback) {
  const char *v = getenv(name);
  return v && *v ? strtol(v, nullptr, 10) : fallback;
}

// User and system time of another process, -1 when it cannot be read.
long long process_cpu_ns(long pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE *f = fopen(path, "r");
  if (!f)
    return -1;
  char line[1024];
  size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = 0;
  // The command name may hold spaces and parentheses; the fields after it
  // start past the last ')'.
  const char *p = strrchr(line, ')');
  unsigned long long utime = 0, stime = 0;
  if (!p ||
      sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
             &utime, &stime) != 2)
    return -1;
  double tick_ns = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<long long>(static_cast<double>(utime + stime) * tick_ns);
}

long resident_kib() {
  FILE *f = fopen("/proc/self/statm", "r");
  if (!f)
    return -1;
  long size = 0, resident = 0;
  int n = fscanf(f, "%ld %ld", &size, &resident);
  fclose(f);
  return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

__attribute__((constructor)) void probe_start() {
  main_thread = pthread_self();
  main_thread_known = true;
  dl_iterate_phdr(find_own_code, nullptr);
  settings.out = getenv("BENCH_OUT");
  if (!settings.out)
    return;
  const char *t0 = getenv("BENCH_T0_NS");
  settings.t0_ns = t0 ? strtoll(t0, nullptr, 10) : 0;
  settings.warmup = env_long("BENCH_WARMUP", 50);
  if (settings.warmup < 1)
    settings.warmup = 1;
  const char *s = getenv("BENCH_SECONDS");
  settings.seconds = s && *s ? strtod(s, nullptr) : 3.0;
  settings.frames = env_long("BENCH_FRAMES", 0);
  settings.switch_every = env_long("BENCH_SWITCH_EVERY", 0);
  settings.swaps_per_frame = env_long("BENCH_SWAPS_PER_FRAME", 1);
  if (settings.swaps_per_frame < 1)
    settings.swaps_per_frame = 1;
  settings.watch_pid = env_long("BENCH_WATCH_PID", 0);
  settings.callgrind = env_long("BENCH_CALLGRIND", 0) != 0;
  if (const char *list = getenv("BENCH_RSS_AT")) {
    char *end = nullptr;
    for (const char *p = list; *p && settings.rss_count < RSS_POINTS; p = end) {
      long f = strtol(p, &end, 10);
      if (end == p)
        break;
      settings.rss_at[settings.rss_count++] = f;
      while (*end == ',' || *end == ' ')
        end++;
    }
  }
  active = true;
}

// A space key to the window, as the switch keys arrive from a user.
void send_space() {
  if (!run.window)
    return;
  if (!run.input_display)
    run.input_display = XOpenDisplay(nullptr);
  Display *dpy = run.input_display;
  if (!dpy)
    return;
  XEvent ev = {};
  ev.xkey.type = KeyPress;
  ev.xkey.display = dpy;
  ev.xkey.window = run.window;
  ev.xkey.root = DefaultRootWindow(dpy);
  ev.xkey.same_screen = True;
  ev.xkey.keycode = XKeysymToKeycode(dpy, XK_space);
  XSendEvent(dpy, run.window, False, KeyPressMask, &ev);
  ev.xkey.type = KeyRelease;
  XSendEvent(dpy, run.window, False, KeyReleaseMask, &ev);
  XFlush(dpy);
}

[[noreturn]] void finish(long long now_ns) {
  FILE *f = fopen(settings.out, "w");
  if (f) {
    long frames = run.frame - settings.warmup;
    double seconds = (now_ns - run.start_ns) / 1e9;
    fprintf(f, "startup_ms %.1f\n",
            settings.t0_ns ? (run.first_swap_ns - settings.t0_ns) / 1e6 : -1.0);
    fprintf(f, "frames %ld\n", frames);
    fprintf(f, "seconds %.3f\n", seconds);
    fprintf(f, "ms_per_frame %.3f\n", frames > 0 ? seconds * 1e3 / frames : 0);
    // Processor time of the whole process: the measure where the window
    // system, not the program, sets the pace (a compositor's frame
    // callbacks).
    double cpu = (clock_ns(CLOCK_PROCESS_CPUTIME_ID) - run.start_cpu_ns) / 1e6;
    fprintf(f, "cpu_ms_per_frame %.3f\n", frames > 0 ? cpu / frames : 0);
    if (settings.watch_pid > 0) {
      long long now_watched = process_cpu_ns(settings.watch_pid);
      if (now_watched >= 0 && run.start_watched_ns >= 0)
        fprintf(f, "watched_cpu_ms_per_frame %.3f\n",
                frames > 0 ? (now_watched - run.start_watched_ns) / 1e6 / frames
                           : 0);
    }
    fprintf(f, "allocs_per_frame %.3f\n",
            frames > 0 ? double(all_allocations - run.start_all) / frames : 0);
    fprintf(f, "main_allocs_per_frame %.3f\n",
            frames > 0 ? double(main_allocations - run.start_main) / frames
                       : 0);
    fprintf(f, "own_allocs_per_frame %.3f\n",
            frames > 0 ? double(own_allocations - run.start_own) / frames : 0);
    fprintf(f, "own_allocs_measured %lu\n",
            own_allocations.load() - run.start_own);
    fprintf(f, "bytes_per_frame %.1f\n",
            frames > 0 ? double(allocated_bytes - run.start_bytes) / frames
                       : 0);
    fprintf(f, "main_allocs_measured %lu\n",
            main_allocations.load() - run.start_main);
    int n = site_count < SITE_LIMIT ? site_count.load() : SITE_LIMIT;
    for (int k = 0; k < n; k++)
      fprintf(f, "own_alloc_site 0x%lx\n", static_cast<unsigned long>(sites[k]));
    for (int k = 0; k < run.rss_done; k++)
      fprintf(f, "rss_kib_at_%ld %ld %ld\n", run.rss_frame[k], run.rss_kib[k],
              run.heap_kib[k]);
    fprintf(f, "rss_kib_end %ld\n", resident_kib());
    fclose(f);
  }
  _exit(0);
}

void on_frame() {
  if (!active)
    return;
  long frame = ++run.frame;
  if (frame == 1)
    run.first_swap_ns = clock_ns(CLOCK_REALTIME);
  if (run.rss_done < settings.rss_count &&
      frame == settings.rss_at[run.rss_done]) {
    run.rss_frame[run.rss_done] = frame;
    run.heap_kib[run.rss_done] = static_cast<long>(mallinfo2().uordblks / 1024);
    run.rss_kib[run.rss_done++] = resident_kib();
  }
  if (settings.switch_every > 0 && frame % settings.switch_every == 0)
    send_space();
  if (frame == settings.warmup) {
    if (settings.callgrind)
      CALLGRIND_ZERO_STATS;
    run.start_all = all_allocations;
    run.start_main = main_allocations;
    run.start_own = own_allocations;
    run.start_bytes = allocated_bytes;
    run.start_ns = clock_ns(CLOCK_MONOTONIC);
    run.start_cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    if (settings.watch_pid > 0)
      run.start_watched_ns = process_cpu_ns(settings.watch_pid);
    measuring = true;
    return;
  }
  if (frame < settings.warmup)
    return;
  long long now = clock_ns(CLOCK_MONOTONIC);
  long measured = frame - settings.warmup;
  bool enough_frames = settings.frames > 0 && measured >= settings.frames;
  bool enough_time = settings.seconds > 0 &&
                     (now - run.start_ns) >= settings.seconds * 1e9;
  if (enough_frames || enough_time)
    finish(now);
}

template <typename F> F next_symbol(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  static auto real =
      next_symbol<EGLBoolean (*)(EGLDisplay, EGLSurface)>("eglSwapBuffers");
  EGLBoolean result = real(display, surface);
  if (active && ++run.swaps % settings.swaps_per_frame == 0)
    on_frame();
  return result;
}

// Remembers the window, where the switch keys go.
EGLSurface eglCreatePlatformWindowSurface(EGLDisplay display, EGLConfig config,
                                          void *native_window,
                                          const EGLAttrib *attribs) {
  static auto real =
      next_symbol<EGLSurface (*)(EGLDisplay, EGLConfig, void *,
                                 const EGLAttrib *)>(
          "eglCreatePlatformWindowSurface");
  if (native_window && !run.window)
    run.window = *static_cast<Window *>(native_window);
  return real(display, config, native_window, attribs);
}

void *malloc(size_t size) {
  COUNT(size);
  return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
  COUNT(n * size);
  return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) {
  COUNT(size);
  return __libc_realloc(p, size);
}

// The C++ allocations, so that their callers are seen.
void *_Znwm(size_t size) {
  COUNT(size);
  void *p = __libc_malloc(size ? size : 1);
  if (!p)
    abort();
  return p;
}

void *_Znam(size_t size) {
  COUNT(size);
  void *p = __libc_malloc(size ? size : 1);
  if (!p)
    abort();
  return p;
}

char *strdup(const char *s) {
  size_t n = strlen(s) + 1;
  COUNT(n);
  char *p = static_cast<char *>(__libc_malloc(n));
  if (p)
    memcpy(p, s, n);
  return p;
}

void *memalign(size_t alignment, size_t size) {
  COUNT(size);
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
  COUNT(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
  COUNT(size);
  void *p = __libc_memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *out = p;
  return 0;
}

} // extern "C"
