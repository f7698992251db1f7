// Soak driver: hammers a running engine with random input — switch keys,
// other keys, wheel, button presses, pointer motion, resizes and client
// messages — at a high rate for a given time, and watches it: a crash, an
// exit, a program that stops answering pings, or resident memory that
// keeps growing after the warm-up is a finding.
//
//   soak PID WINDOW SECONDS [WARMUP_SECONDS]
//
// Resident memory follows the window's size (the driver's buffers), so it
// is compared at checkpoints: every CHECK_INTERVAL_SECONDS the window goes
// back to its first size, the program is let to settle, and the resident
// set is read several times, keeping the least reading (within a frame it
// swings by the driver's frame buffers). Even so it wanders between
// checkpoints (the display lists are as fine as the window was large when
// they were made, and the allocator's free lists differ with the engine on
// screen), so growth is measured between floors (soak_verdict.h): the least
// checkpoint of the first few minutes after the warm-up, and the least of
// the last few. A leak lifts the floor; the wandering does not. A run too
// short for two floors is not judged on memory.
//
// Prints one line per checkpoint and a summary; exits 0 when nothing was found,
// 1 on a finding, 2 when it could not start.
//
//   soak --frames TOTAL EVERY PID WINDOW
//
// The counted run for memory checkers: counts the program's frames (its
// images put on the window, seen through the RECORD extension), presses
// space every EVERY frames so that the engine starts anew, and after TOTAL
// frames presses q and returns. Exits 1 when the frames stop coming.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shmproto.h>
#include <X11/keysym.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "soak_verdict.h"

namespace {

// A ping unanswered for this long means the program no longer handles
// events (a hang, or a loop that never reaches its input phase).
constexpr double PONG_TIMEOUT_SECONDS = 20;
// Pause between two inputs.
constexpr useconds_t INPUT_GAP_US = 2000;
constexpr double CHECK_INTERVAL_SECONDS = 15;
// Time the program gets at a checkpoint after it has answered a ping.
constexpr useconds_t SETTLE_US = 500000;
// A frame fills and frees a buffer of about a MiB in the driver, so the
// resident set swings by that much within every frame; a checkpoint keeps
// the least of this many readings, READING_GAP_US apart, which falls
// between frames.
constexpr int CHECK_READINGS = 50;
constexpr useconds_t READING_GAP_US = 10000;

double now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

// Resident memory of a process in KiB: the whole set and its anonymous,
// file-backed and shared parts. rss is -1 when the process is gone.
struct Rss {
  long rss = -1, anon = -1, file = -1, shmem = -1;
};

Rss read_rss(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  Rss r;
  FILE *f = fopen(path, "r");
  if (!f)
    return r;
  char line[256];
  struct Field {
    const char *name;
    long *value;
  };
  const Field fields[] = {{"VmRSS:", &r.rss},
                          {"RssAnon:", &r.anon},
                          {"RssFile:", &r.file},
                          {"RssShmem:", &r.shmem}};
  while (fgets(line, sizeof line, f))
    for (const Field &field : fields)
      if (strncmp(line, field.name, strlen(field.name)) == 0)
        *field.value = strtol(line + strlen(field.name), nullptr, 10);
  fclose(f);
  return r;
}

long rss_kib(pid_t pid) { return read_rss(pid).rss; }

// The least of CHECK_READINGS readings of a program left alone.
Rss least_rss(pid_t pid) {
  Rss least = read_rss(pid);
  for (int i = 1; i < CHECK_READINGS; i++) {
    usleep(READING_GAP_US);
    Rss r = read_rss(pid);
    if (r.rss >= 0 && (least.rss < 0 || r.rss < least.rss))
      least = r;
  }
  return least;
}

bool alive(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *f = fopen(path, "r");
  if (!f)
    return false;
  // The command name is in parentheses and may hold blanks: the state is
  // the first field after the last ')'.
  char buf[512];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  const char *close = strrchr(buf, ')');
  if (!close || close[1] != ' ')
    return false;
  char state = close[2];
  return state != 'Z' && state != 'X';
}

// Keys that do not quit: the switch keys first, then ordinary ones and a
// modifier. Keysyms the server's keymap lacks are skipped.
constexpr std::array<KeySym, 16> SOAK_KEYS = {
    XK_space, XK_Tab,    XK_Return,  XK_Linefeed, XK_Up, XK_Down,
    XK_Left,  XK_Right,  XK_Prior,   XK_Next,     XK_a,  XK_z,
    XK_1,     XK_Shift_L, XK_F5,     XK_BackSpace};

enum InputKind { KEY, WHEEL, BUTTON, MOTION, RESIZE, PING, UNKNOWN_MESSAGE,
                 INPUT_KINDS };
constexpr std::array<const char *, INPUT_KINDS> INPUT_NAMES = {
    "keys", "wheel", "buttons", "motion", "resizes", "pings", "other messages"};

int soak_error_handler(Display *, XErrorEvent *) {
  // The window may be resized or vanish under us; the driver's own
  // requests failing is not a finding about the program.
  return 0;
}

// Puts the pointer somewhere inside the window, so that button presses
// reach it.
void pointer_into(Display *dpy, int x, int y, const XWindowAttributes &wa,
                  std::mt19937 &rng) {
  int w = wa.width > 0 ? wa.width : 1, h = wa.height > 0 ? wa.height : 1;
  XTestFakeMotionEvent(dpy, -1, x + static_cast<int>(rng() % w),
                       y + static_cast<int>(rng() % h), 0);
}

// What the driver knows of the program's answers to its pings.
struct Pings {
  Display *dpy;
  Window window;
  Atom protocols, ping;
  long sent = 0, answered = 0, answers = 0;
  double oldest_unanswered = 0; // when the oldest unanswered one was sent
};

void send_ping(Pings &p) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = p.window;
  e.xclient.format = 32;
  e.xclient.message_type = p.protocols;
  e.xclient.data.l[0] = static_cast<long>(p.ping);
  // The ping's own number travels in the time stamp field.
  e.xclient.data.l[1] = ++p.sent;
  e.xclient.data.l[2] = static_cast<long>(p.window);
  if (p.sent == p.answered + 1)
    p.oldest_unanswered = now();
  XSendEvent(p.dpy, p.window, False, NoEventMask, &e);
}

// Reads the answers that have come in.
void read_answers(Pings &p) {
  while (XPending(p.dpy)) {
    XEvent e;
    XNextEvent(p.dpy, &e);
    if (e.type == ClientMessage && e.xclient.message_type == p.protocols &&
        static_cast<Atom>(e.xclient.data.l[0]) == p.ping) {
      p.answers++;
      long serial = e.xclient.data.l[1];
      if (serial > p.answered) {
        p.answered = serial;
        p.oldest_unanswered = now();
      }
    }
  }
}

bool answer_overdue(const Pings &p) {
  return p.answered < p.sent &&
         now() - p.oldest_unanswered > PONG_TIMEOUT_SECONDS;
}

// Sends a ping and waits for its answer; false when it is overdue.
bool round_trip(Pings &p) {
  send_ping(p);
  XFlush(p.dpy);
  while (p.answered < p.sent) {
    if (answer_overdue(p))
      return false;
    usleep(1000);
    read_answers(p);
  }
  return true;
}

// --- the counted run ---

// A program that draws nothing for this long has stopped.
constexpr double FRAME_TIMEOUT_SECONDS = 120;
// A counted run under valgrind takes minutes: it reports how far it is this
// often, so that it is not taken for hung.
constexpr double FRAME_PROGRESS_SECONDS = 60;

struct FrameCount {
  Window window;
  int shm_major; // MIT-SHM's opcode, or 0
  long frames = 0;
};

// The drawable of an image request as RECORD hands it over: the length
// field of 0 means a big request, whose 32-bit length comes first.
Window image_drawable(const unsigned char *req, unsigned long bytes) {
  unsigned offset = (req[2] == 0 && req[3] == 0) ? 8 : 4;
  if (bytes < offset + 4)
    return None;
  uint32_t id;
  memcpy(&id, req + offset, sizeof id);
  return id;
}

extern "C" void count_frame(XPointer closure, XRecordInterceptData *data) {
  FrameCount *count = reinterpret_cast<FrameCount *>(closure);
  if (data->category == XRecordFromClient && data->data_len > 0) {
    const unsigned char *req = data->data;
    bool image = req[0] == X_PutImage ||
                 (count->shm_major && req[0] == count->shm_major &&
                  req[1] == X_ShmPutImage);
    if (image && image_drawable(req, data->data_len * 4) == count->window)
      count->frames++;
  }
  XRecordFreeData(data);
}

void press(Display *dpy, KeySym keysym) {
  KeyCode code = XKeysymToKeycode(dpy, keysym);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XFlush(dpy);
}

int run_frames(long total, long every, pid_t pid, Window window) {
  Display *dpy = XOpenDisplay(nullptr);
  Display *data = XOpenDisplay(nullptr);
  if (!dpy || !data) {
    fprintf(stderr, "soak: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(soak_error_handler);
  int major, minor, ev, er;
  if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor) ||
      !XRecordQueryVersion(dpy, &major, &minor)) {
    fprintf(stderr, "soak: no XTest or RECORD on this server\n");
    return 2;
  }
  FrameCount count;
  count.window = window;
  int first_event, first_error;
  if (!XQueryExtension(dpy, "MIT-SHM", &count.shm_major, &first_event,
                       &first_error))
    count.shm_major = 0;

  XRecordRange *ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
  ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_PutImage;
  int nranges = 1;
  if (count.shm_major) {
    ranges[1]->ext_requests.ext_major.first =
        ranges[1]->ext_requests.ext_major.last = count.shm_major;
    ranges[1]->ext_requests.ext_minor.first =
        ranges[1]->ext_requests.ext_minor.last = X_ShmPutImage;
    nranges = 2;
  }
  // Any resource of a client names that client: the window is the
  // program's own.
  XRecordClientSpec client = window;
  XRecordContext context =
      XRecordCreateContext(dpy, 0, &client, 1, ranges, nranges);
  XFree(ranges[0]);
  XFree(ranges[1]);
  if (!context) {
    fprintf(stderr, "soak: cannot record the program's requests\n");
    return 2;
  }
  XSync(dpy, False);
  if (!XRecordEnableContextAsync(data, context, count_frame,
                                 reinterpret_cast<XPointer>(&count))) {
    fprintf(stderr, "soak: cannot record the program's requests\n");
    return 2;
  }
  XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
  XSync(dpy, False);

  long switches = 0, last = 0;
  const double start = now();
  double last_change = start, next_report = start + FRAME_PROGRESS_SECONDS;
  while (count.frames < total) {
    XRecordProcessReplies(data);
    if (now() >= next_report) {
      printf("soak: %.0f s, %ld of %ld frames, %ld engine switches\n",
             now() - start, count.frames, total, switches);
      fflush(stdout);
      next_report += FRAME_PROGRESS_SECONDS;
    }
    if (count.frames != last) {
      last = count.frames;
      last_change = now();
      if (last % every == 0 && last < total) {
        press(dpy, XK_space);
        switches++;
      }
    } else if (!alive(pid)) {
      printf("FINDING: the program ended after %ld frames\n", count.frames);
      return 1;
    } else if (now() - last_change > FRAME_TIMEOUT_SECONDS) {
      printf("FINDING: no frame for %.0f s after %ld frames\n",
             FRAME_TIMEOUT_SECONDS, count.frames);
      return 1;
    } else {
      usleep(1000);
    }
  }
  press(dpy, XK_q);
  printf("soak: %ld frames, %ld engine switches, then q\n", count.frames,
         switches);
  XRecordDisableContext(dpy, context);
  XRecordFreeContext(dpy, context);
  XCloseDisplay(dpy);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 6 && strcmp(argv[1], "--frames") == 0) {
    long total = atol(argv[2]), every = atol(argv[3]);
    if (total <= 0 || every <= 0) {
      fprintf(stderr, "soak: frame counts must be positive\n");
      return 2;
    }
    return run_frames(total, every, static_cast<pid_t>(atol(argv[4])),
                      strtoul(argv[5], nullptr, 0));
  }
  if (argc < 4) {
    fprintf(stderr,
            "usage: %s PID WINDOW SECONDS [WARMUP_SECONDS]\n"
            "       %s --frames TOTAL EVERY PID WINDOW\n",
            argv[0], argv[0]);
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
  XWindowAttributes first;
  if (!XGetWindowAttributes(dpy, window, &first)) {
    fprintf(stderr, "soak: no window 0x%lx\n", window);
    return 2;
  }
  Pings pings;
  pings.dpy = dpy;
  pings.window = window;
  pings.protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  pings.ping = XInternAtom(dpy, "_NET_WM_PING", False);
  Atom unknown = XInternAtom(dpy, "NOCTURNE_SOAK_UNKNOWN", False);
  // The program answers a ping by sending it back to the root with this
  // mask; the answers tell that it still handles its events.
  XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
  // Keys go to the focus window wherever the pointer is.
  XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);

  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  const double start = now();
  double next_check = start + CHECK_INTERVAL_SECONDS;
  long last_check = -1, raw_peak = 0, checkpoints = 0;
  std::vector<long> checks; // the checkpoints after the warm-up
  std::array<long, INPUT_KINDS> sent = {};
  long events = 0;
  int status = 0;

  while (now() - start < seconds) {
    double t = now() - start;
    if (!alive(pid)) {
      printf("FINDING: the program ended after %.1f s\n", t);
      status = 1;
      break;
    }
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, window, &wa)) {
      printf("FINDING: the window is gone after %.1f s\n", t);
      status = 1;
      break;
    }
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, window, wa.root, 0, 0, &x, &y, &child);
    InputKind kind;
    switch (pick(10)) {
    case 0: case 1: case 2: { // a key
      kind = KEY;
      KeyCode code = XKeysymToKeycode(dpy, SOAK_KEYS[pick(SOAK_KEYS.size())]);
      if (code) {
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
      }
      break;
    }
    case 3: case 4: { // the wheel, buttons 4 to 7
      kind = WHEEL;
      pointer_into(dpy, x, y, wa, rng);
      unsigned button = 4 + pick(4);
      XTestFakeButtonEvent(dpy, button, True, 0);
      XTestFakeButtonEvent(dpy, button, False, 0);
      break;
    }
    case 5: { // a button press and release, 1 to 3
      kind = BUTTON;
      pointer_into(dpy, x, y, wa, rng);
      unsigned button = 1 + pick(3);
      XTestFakeButtonEvent(dpy, button, True, 0);
      XTestFakeButtonEvent(dpy, button, False, 0);
      break;
    }
    case 6: case 7: // pointer motion inside the window
      kind = MOTION;
      pointer_into(dpy, x, y, wa, rng);
      break;
    case 8: // a resize, sometimes to a strip or a tiny window
      kind = RESIZE;
      if (pick(20) == 0)
        XResizeWindow(dpy, window, 1 + pick(40), 1 + pick(40));
      else
        XResizeWindow(dpy, window, 100 + pick(1200), 50 + pick(900));
      break;
    default: // a client message: a ping, or one the program does not know
      if (pick(2)) {
        kind = PING;
        send_ping(pings);
      } else {
        kind = UNKNOWN_MESSAGE;
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.format = 32;
        e.xclient.message_type = unknown;
        XSendEvent(dpy, window, False, NoEventMask, &e);
      }
      break;
    }
    XFlush(dpy);
    sent[kind]++;
    events++;
    usleep(INPUT_GAP_US);

    read_answers(pings);
    if (answer_overdue(pings)) {
      printf("FINDING: no answer to a ping for %.0f s, after %.1f s\n",
             PONG_TIMEOUT_SECONDS, now() - start);
      status = 1;
      break;
    }
    long rss = rss_kib(pid);
    if (rss > raw_peak)
      raw_peak = rss;

    if (now() >= next_check) {
      // A checkpoint at the first size, once the program has caught up.
      XResizeWindow(dpy, window, first.width, first.height);
      if (!round_trip(pings)) {
        printf("FINDING: no answer to a ping for %.0f s, after %.1f s\n",
               PONG_TIMEOUT_SECONDS, now() - start);
        status = 1;
        break;
      }
      usleep(SETTLE_US);
      round_trip(pings);
      Rss r = least_rss(pid);
      last_check = r.rss;
      checkpoints++;
      printf("%6.0f s  %8ld events  %6ld pongs  checkpoint rss %ld KiB "
             "(anon %ld, file %ld, shmem %ld)\n",
             now() - start, events, pings.answers, r.rss, r.anon, r.file,
             r.shmem);
      fflush(stdout);
      if (now() - start >= warmup && r.rss >= 0)
        checks.push_back(r.rss);
      next_check = now() + CHECK_INTERVAL_SECONDS;
    }
  }

  printf("ran %.0f s, %ld events (", now() - start, events);
  for (int k = 0; k < INPUT_KINDS; k++)
    printf("%s%ld %s", k ? ", " : "", sent[k], INPUT_NAMES[k]);
  printf("), %ld pings answered\n", pings.answers);
  const SoakMemoryVerdict memory = soak_memory_verdict(checks);
  if (!checks.empty())
    printf("rss at %dx%d over %zu checkpoints after the warm-up: least %ld "
           "KiB, peak %ld KiB, final %ld KiB; peak at any size %ld KiB\n",
           first.width, first.height, checks.size(),
           *std::min_element(checks.begin(), checks.end()),
           *std::max_element(checks.begin(), checks.end()), last_check,
           raw_peak);
  switch (memory.kind) {
  case SoakMemory::TOO_SHORT: {
    // The time two floors take, from the checkpoints this run made.
    double per_check = checkpoints > 0 ? (now() - start) / checkpoints
                                       : CHECK_INTERVAL_SECONDS + 1;
    printf("soak: memory not judged: %zu checkpoints after the warm-up, a "
           "verdict needs %zu (a run of at least %.0f s after the warm-up "
           "here); a shorter run cannot tell the allocator's wandering from "
           "growth\n",
           checks.size(), 2 * SOAK_FLOOR_CHECKPOINTS,
           2 * SOAK_FLOOR_CHECKPOINTS * per_check);
    break;
  }
  case SoakMemory::STEADY:
  case SoakMemory::GROWTH:
    printf("rss floor over the first %zu checkpoints after the warm-up %ld "
           "KiB, over the last %zu %ld KiB: %+ld KiB (limit %ld)\n",
           SOAK_FLOOR_CHECKPOINTS, memory.first_floor, SOAK_FLOOR_CHECKPOINTS,
           memory.end_floor, memory.growth, SOAK_RSS_GROWTH_LIMIT_KIB);
    if (memory.kind == SoakMemory::GROWTH) {
      printf("FINDING: resident memory grew by %ld KiB after the warm-up\n",
             memory.growth);
      status = 1;
    }
    break;
  }
  return status;
}
