// engine-wayland -lock as a user meets it, judged from sway's screen
// (grim) over a desktop of a colour the engine never draws: what the lock
// hides, what the prompt says, what unlocks, and that nothing but the
// right password does. PAM is the real library, preloaded with
// libpam-wrapper so that a service file of the test's own (pam_matrix and
// a password file) stands in for the machine's accounts. Passwords are
// typed with wtype on sway's virtual keyboard.
//
// The screen tests need a sway with ext-session-lock (1.8 and later,
// Debian 13's 1.10); where sway has none they skip, saying so. The
// refusals run wherever there is a compositor.
#include <gtest/gtest.h>

#include "tests/support/compositor.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"
#include "tests/support/wayland_probe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

constexpr double START = 60; // seconds for the lock to show
constexpr double EXIT = 30;

// The desktop: a colour no lit part of the engine comes out as.
constexpr uint8_t DESK_R = 208, DESK_G = 16, DESK_B = 144;
// The box's inside and frame, as the program paints them.
constexpr uint8_t BOX_R = 0x20, BOX_G = 0x24, BOX_B = 0x28;

// Characters beyond ASCII come through the keymap as UTF-8, whole.
constexpr const char *PASSWORD = "Engine-wäyland 7 unlöcks €";
constexpr const char *WRONG = "not-the-Password-42";

bool have(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

std::string pam_matrix_module() {
  glob_t g;
  std::string found;
  if (glob("/usr/lib/*/pam_wrapper/pam_matrix.so", 0, nullptr, &g) == 0 &&
      g.gl_pathc > 0)
    found = g.gl_pathv[0];
  globfree(&g);
  return found;
}

// The PAM service "engine-wayland" of the test's own: pam_matrix with one
// user, the one who runs the program, and PASSWORD.
struct PamFiles {
  std::string dir;
  bool ok = false;
  // With `holding`, authentication first runs a script that waits for
  // ten minutes while the file hold() names exists: a module stuck on a
  // device.
  explicit PamFiles(bool holding = false) {
    char tmpl[] = "/tmp/nocturne-pam-XXXXXX";
    if (!mkdtemp(tmpl))
      return;
    dir = tmpl;
    std::string module = pam_matrix_module();
    passwd *pw = getpwuid(getuid());
    if (module.empty() || !pw)
      return;
    std::ofstream(dir + "/passdb")
        << pw->pw_name << ":" << PASSWORD << ":engine-wayland\n";
    if (holding) {
      std::ofstream(dir + "/hold.sh")
          << "#!/bin/sh\n[ -e " << hold() << " ] && exec sleep 600\nexit 0\n";
      chmod((dir + "/hold.sh").c_str(), 0755);
    }
    // "other" too, which PAM reads as the default of every service.
    for (const char *name : {"engine-wayland", "other"}) {
      std::ofstream service(dir + "/" + name);
      if (holding)
        service << "auth required pam_exec.so " << dir << "/hold.sh\n";
      for (const char *kind : {"auth", "account"})
        service << kind << " required " << module << " passdb=" << dir
                << "/passdb\n";
    }
    ok = true;
  }
  std::string hold() const { return dir + "/hold"; }
  ~PamFiles() {
    for (const char *name :
         {"passdb", "engine-wayland", "other", "hold.sh", "hold"})
      unlink((dir + "/" + name).c_str());
    if (!dir.empty())
      rmdir(dir.c_str());
  }
  std::vector<std::string> env() const {
    // The wrapper's RTLD_DEEPBIND is refused under AddressSanitizer.
    return {"LD_PRELOAD=libpam_wrapper.so", "PAM_WRAPPER=1",
            "PAM_WRAPPER_DISABLE_DEEPBIND=1",
            "PAM_WRAPPER_SERVICE_DIR=" + dir};
  }
};

// The compositor's globals, from a client of the test's own.
bool offers(const HeadlessCompositor &c, const char *interface) {
  std::string path = c.runtime_dir + "/" + c.socket;
  wl_display *d = wl_display_connect(path.c_str());
  if (!d)
    return false;
  struct Seen {
    const char *want;
    bool found;
  } seen = {interface, false};
  static const wl_registry_listener listener = {
      [](void *data, wl_registry *, uint32_t, const char *name, uint32_t) {
        auto *s = static_cast<Seen *>(data);
        s->found |= strcmp(name, s->want) == 0;
      },
      [](void *, wl_registry *, uint32_t) {}};
  wl_registry *r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &listener, &seen);
  wl_display_roundtrip(d);
  wl_registry_destroy(r);
  wl_display_disconnect(d);
  return seen.found;
}

const std::vector<std::string> TWO_OUTPUTS = {
    "output HEADLESS-1 resolution 960x540 position 0,0",
    "output HEADLESS-2 resolution 960x540 position 960,0",
    "output * bg #d01090 solid_color", "focus output HEADLESS-1"};

bool is_desk(const uint8_t *p) {
  return p[0] == DESK_R && p[1] == DESK_G && p[2] == DESK_B;
}

long desk_pixels(const Picture &p) {
  long n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      n += is_desk(p.at(x, y));
  return n;
}
bool all_desk(const Picture &p) {
  return !p.empty() && desk_pixels(p) == static_cast<long>(p.width) * p.height;
}

// The engine's picture: many lit pixels of several colours, none of the
// desktop's.
bool shows_engine(const Picture &p) {
  if (p.empty() || desk_pixels(p) > 0)
    return false;
  long lit = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const uint8_t *c = p.at(x, y);
      lit += c[0] + c[1] + c[2] > 60;
    }
  return lit > 2000;
}

// The box on the output: the bounds of its inside's colour, or empty. The
// box is a solid block of that colour; a pixel of the engine's that
// happens to have it stands alone in its row and column and is passed
// over, or it would stretch the bounds out to itself.
struct BoxArea {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  long pixels = 0;
  bool shown() const { return pixels > 500; }
};
BoxArea find_box(const Picture &p) {
  constexpr int SOLID = 20; // pixels of the colour in a row or column of the box
  auto is_box = [&](int x, int y) {
    const uint8_t *c = p.at(x, y);
    return c[0] == BOX_R && c[1] == BOX_G && c[2] == BOX_B;
  };
  std::vector<int> rows(static_cast<size_t>(std::max(0, p.height))),
      columns(static_cast<size_t>(std::max(0, p.width)));
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (is_box(x, y)) {
        rows[static_cast<size_t>(y)]++;
        columns[static_cast<size_t>(x)]++;
      }
  BoxArea b;
  b.x0 = p.width, b.y0 = p.height;
  for (int y = 0; y < p.height; y++)
    if (rows[static_cast<size_t>(y)] >= SOLID)
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
  for (int x = 0; x < p.width; x++)
    if (columns[static_cast<size_t>(x)] >= SOLID)
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
  for (int y = b.y0; y <= b.y1; y++)
    for (int x = b.x0; x <= b.x1; x++)
      b.pixels += is_box(x, y);
  return b;
}
Picture box_picture(const Picture &p, const BoxArea &b) {
  if (!b.shown())
    return {};
  return picture_crop(p, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
}
// Text in the box's lower half: where the status lines go ("Wrong
// password", the failed attempts), below the user's and the marks' lines.
long status_text(const Picture &box) {
  long n = 0;
  for (int y = box.height / 2; y < box.height; y++)
    for (int x = 0; x < box.width; x++) {
      const uint8_t *c = box.at(x, y);
      n += c[0] > 160 && c[1] > 160 && c[2] > 160;
    }
  return n;
}

// A sway with two outputs over the desktop colour; skips the test where
// sway has no session lock.
#define LOCKING_SWAY(s)                                                        \
  ScopedCompositor s;                                                          \
  do {                                                                         \
    if (!have("sway") || !have("grim") || !have("wtype"))                      \
      GTEST_SKIP() << "sway, grim or wtype is not installed";                  \
    if (pam_matrix_module().empty())                                           \
      GTEST_SKIP() << "libpam-wrapper's pam_matrix is not installed";          \
    ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;                  \
    if (!offers(s.c, "ext_session_lock_manager_v1"))                           \
      GTEST_SKIP() << "this sway offers no ext-session-lock (sway 1.7, "       \
                      "Debian 12); the lock is seen on sway 1.8 and later";    \
    ASSERT_TRUE(wait_until(                                                    \
        [&] {                                                                  \
          return all_desk(compositor_screenshot(s.c, "HEADLESS-1"));           \
        },                                                                     \
        START))                                                                \
        << "the desktop colour never showed";                                  \
  } while (0)

RunOptions lock_run(const HeadlessCompositor &c, const PamFiles &pam,
                    std::vector<std::string> extra = {}) {
  RunOptions o;
  o.program = NOCTURNE_WAYLAND_PROGRAM;
  o.args = {"-lock", "-engine", "Honda Insight", "-no-move"};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  o.env = c.client_env();
  for (const std::string &e : pam.env())
    o.env.push_back(e);
  // A sanitized build's runtime wants to come first among the preloaded
  // libraries; the PAM wrapper before it is harmless.
  const char *asan = getenv("ASAN_OPTIONS");
  o.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                  ":verify_asan_link_order=0");
  o.timeout_seconds = 600;
  return o;
}

// A running locker, killed if the test leaves it running.
struct Locker {
  RunningProgram p;
  bool started = false;
  Locker(const RunOptions &o) { started = start_program(&p, o); }
  ~Locker() {
    if (p.pid > 0)
      stop_program(&p, SIGKILL, EXIT);
  }
  bool running() const { return p.pid > 0 && kill(p.pid, 0) == 0; }
  RunResult wait(double seconds) {
    RunResult r = wait_program(&p, seconds);
    p.pid = -1;
    return r;
  }
};

bool all_show_engine(const HeadlessCompositor &c,
                     const std::vector<std::string> &outputs) {
  for (const std::string &o : outputs)
    if (!shows_engine(compositor_screenshot(c, o)))
      return false;
  return true;
}

// wtype reads its text in the locale's encoding: UTF-8 here.
bool type(const HeadlessCompositor &c, const std::string &text) {
  return compositor_command(c, {"env", "LC_ALL=C.UTF-8", "wtype", "-s", "300",
                                text}) == 0;
}
// Each wtype is a new virtual keyboard: the pause lets the program take
// its keymap before the keys come.
bool key(const HeadlessCompositor &c, const char *name) {
  return compositor_command(c, {"wtype", "-s", "300", "-k", name}) == 0;
}

Picture current_box(const HeadlessCompositor &c, const std::string &output);

// Escape until the box shows, on the one output that has the keyboard
// (named in *where): a locker that has just taken the lock over gets the
// keyboard a moment after its first frame. The box is taken once it has
// settled, the same on the same output twice running: until the keyboard
// comes it may show for a moment on another output.
Picture box_shown(const HeadlessCompositor &c,
                  const std::vector<std::string> &outputs,
                  std::string *where = nullptr) {
  Picture box, last;
  std::string at, last_at;
  auto settled = [&] {
    for (const std::string &o : outputs) {
      Picture p = current_box(c, o);
      if (p.empty())
        continue;
      bool same = o == last_at && picture_differences(p, last) == 0;
      last = p;
      last_at = o;
      if (same) {
        box = p;
        at = o;
      }
      return same;
    }
    last = {};
    last_at.clear();
    return false;
  };
  for (int tries = 0; tries < 10 && box.empty(); tries++) {
    key(c, "Escape");
    wait_until(settled, 5);
  }
  if (where)
    *where = at;
  return box;
}

Picture current_box(const HeadlessCompositor &c, const std::string &output) {
  Picture p = compositor_screenshot(c, output);
  return box_picture(p, find_box(p));
}

// The process and its children.
std::vector<pid_t> with_children(pid_t pid) {
  std::vector<pid_t> out = {pid};
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" +
                  std::to_string(pid) + "/children");
  pid_t child;
  while (f >> child)
    out.push_back(child);
  return out;
}

// Types the password, and waits for the program's end and the desktop.
void unlock_and_expect_desktop_on(const HeadlessCompositor &c, Locker *l,
                                  const std::vector<std::string> &outputs) {
  ASSERT_FALSE(box_shown(c, outputs).empty());
  ASSERT_TRUE(type(c, PASSWORD));
  ASSERT_TRUE(key(c, "Return"));
  RunResult r = l->wait(START);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(wait_until(
      [&] {
        for (const std::string &o : outputs)
          if (!all_desk(compositor_screenshot(c, o)))
            return false;
        return true;
      },
      START))
      << "the desktop did not come back";
}
// Waits until both outputs show the engine and nothing of the desktop.
bool engine_on_both(const HeadlessCompositor &c) {
  return wait_until(
      [&] { return all_show_engine(c, {"HEADLESS-1", "HEADLESS-2"}); }, START);
}

void unlock_and_expect_desktop(const HeadlessCompositor &c, Locker *l) {
  unlock_and_expect_desktop_on(c, l, {"HEADLESS-1", "HEADLESS-2"});
}

} // namespace

// While locked no desktop pixel shows and each output shows the engine;
// the box shows on a key, on the output with the keyboard; a wrong
// password keeps the lock and says so; Escape clears the line; the right
// password unlocks, and the status is 0.
TEST(WaylandLock, OnlyTheRightPasswordUnlocks) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  Locker l(lock_run(s.c, pam));
  ASSERT_TRUE(l.started);
  ASSERT_TRUE(engine_on_both(s.c))
      << "the lock never showed the engine on both outputs";

  std::string focus;
  Picture empty_box = box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}, &focus);
  ASSERT_FALSE(empty_box.empty()) << "no box after a key";
  std::string other = focus == "HEADLESS-1" ? "HEADLESS-2" : "HEADLESS-1";
  EXPECT_FALSE(find_box(compositor_screenshot(s.c, other)).shown())
      << "the box shows on the output without the keyboard too";
  EXPECT_EQ(status_text(empty_box), 0);

  // One mark a character, and Escape takes them all away.
  ASSERT_TRUE(type(s.c, "abc"));
  EXPECT_TRUE(wait_until(
      [&] {
        Picture b = current_box(s.c, focus);
        return !b.empty() && picture_differences(b, empty_box) > 0;
      },
      START))
      << "typing changed nothing in the box";
  ASSERT_TRUE(key(s.c, "Escape"));
  EXPECT_TRUE(wait_until(
      [&] {
        return picture_differences(current_box(s.c, focus),
                                   empty_box) == 0;
      },
      START))
      << "Escape left marks in the box";

  ASSERT_TRUE(type(s.c, WRONG));
  ASSERT_TRUE(key(s.c, "Return"));
  EXPECT_TRUE(wait_until(
      [&] { return status_text(current_box(s.c, focus)) > 50; },
      START))
      << "a wrong password said nothing";
  EXPECT_TRUE(l.running());
  EXPECT_TRUE(all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-2"}));

  unlock_and_expect_desktop(s.c, &l);
}

// The engine's own keys do nothing while locked, and 10,000 characters
// typed leave the session locked and the prompt working.
TEST(WaylandLock, KeysOfTheEngineAndAFloodOfThemLeaveItLocked) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  Locker l(lock_run(s.c, pam));
  ASSERT_TRUE(engine_on_both(s.c));
  std::string focus;
  Picture empty_box = box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}, &focus);
  ASSERT_FALSE(empty_box.empty());
  for (const char *k : {"q", "Q", "space"})
    ASSERT_TRUE(key(s.c, k));
  ASSERT_TRUE(compositor_command(s.c, {"wtype", "-s", "300", "-M", "ctrl",
                                       "c", "-m", "ctrl"}) == 0);
  ASSERT_TRUE(type(s.c, std::string(10000, 'x')));
  ASSERT_TRUE(key(s.c, "Return"));
  // The flood was one wrong attempt, at most.
  EXPECT_TRUE(wait_until(
      [&] { return status_text(current_box(s.c, focus)) > 50; },
      START));
  EXPECT_TRUE(l.running());
  EXPECT_TRUE(all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-2"}));
  Picture after = current_box(s.c, focus);
  EXPECT_EQ(after.width, empty_box.width) << "the box grew with the flood";
  unlock_and_expect_desktop(s.c, &l);
}

// An output plugged in while locked gets the engine at once; one taken
// away goes, and the others go on.
TEST(WaylandLock, OutputsComingAndGoingStayLocked) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  Locker l(lock_run(s.c, pam));
  ASSERT_TRUE(engine_on_both(s.c));
  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "create_output"}), 0);
  EXPECT_TRUE(wait_until(
      [&] { return shows_engine(compositor_screenshot(s.c, "HEADLESS-3")); },
      START))
      << "the new output does not show the engine";
  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "output", "HEADLESS-2",
                                     "unplug"}),
            0);
  EXPECT_TRUE(wait_until(
      [&] { return all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-3"}); },
      START));
  EXPECT_TRUE(l.running());
  unlock_and_expect_desktop_on(s.c, &l, {"HEADLESS-1", "HEADLESS-3"});
}

// -output chooses where the engine runs; the other outputs are locked
// too, and show the background colour.
TEST(WaylandLock, OutputsTheListLeavesOutAreLockedToo) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  Locker l(lock_run(s.c, pam, {"-output", "HEADLESS-2"}));
  EXPECT_TRUE(wait_until(
      [&] {
        return picture_all(compositor_screenshot(s.c, "HEADLESS-1"), 0, 0,
                           0) &&
               shows_engine(compositor_screenshot(s.c, "HEADLESS-2"));
      },
      START))
      << "HEADLESS-1 is not the background colour, or HEADLESS-2 has no "
         "engine";
  // The box goes where the keyboard is, on a plain surface too.
  EXPECT_FALSE(box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}).empty());
  unlock_and_expect_desktop(s.c, &l);
}

// A locker ended by a signal, even one it could catch, leaves the session
// locked: no desktop pixel anywhere, sway's own cover instead. Each next
// -lock takes the lock over, and the last one unlocks.
TEST(WaylandLock, ASignalledLockerLeavesItLockedAndANewOneTakesOver) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    Locker first(lock_run(s.c, pam));
    ASSERT_TRUE(wait_until(
        [&] { return all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-2"}); },
        START))
        << "no lock before signal " << sig;
    RunResult r = stop_program(&first.p, sig, EXIT);
    first.p.pid = -1;
    EXPECT_NE(r.status, 0) << "signal " << sig;
    for (int k = 0; k < 3; k++) {
      for (const char *o : {"HEADLESS-1", "HEADLESS-2"}) {
        Picture p = compositor_screenshot(s.c, o);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(desk_pixels(p), 0)
            << o << " shows the desktop after signal " << sig;
      }
      usleep(300000);
    }
  }
  Locker last(lock_run(s.c, pam));
  ASSERT_TRUE(engine_on_both(s.c))
      << "the new locker did not take over";
  unlock_and_expect_desktop(s.c, &last);
}

bool in_memory(pid_t pid, const std::string &text, std::string *why);

// The password checker killed: the right password no longer unlocks, the
// session stays locked, and the program says why.
TEST(WaylandLock, ALostCheckerKeepsItLocked) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  char tmpl[] = "/tmp/nocturne-lock-err-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  RunOptions o = lock_run(s.c, pam);
  o.err_file = tmpl;
  Locker l(o);
  ASSERT_TRUE(engine_on_both(s.c));
  std::vector<pid_t> family = with_children(l.p.pid);
  ASSERT_EQ(family.size(), 2u) << "no checker process";
  ASSERT_EQ(kill(family[1], SIGKILL), 0);
  std::string focus;
  ASSERT_FALSE(box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}, &focus).empty());
  ASSERT_TRUE(type(s.c, PASSWORD));
  ASSERT_TRUE(key(s.c, "Return"));
  EXPECT_TRUE(wait_until(
      [&] { return status_text(current_box(s.c, focus)) > 50; }, START))
      << "the box says nothing of the lost check";
  EXPECT_TRUE(wait_until(
      [&] {
        return read_file(tmpl).find("password checker has ended") !=
               std::string::npos;
      },
      START))
      << read_file(tmpl);
  // An attempt refused because the checker is gone still wipes the line.
  if (getuid() == 0) {
    ASSERT_TRUE(type(s.c, PASSWORD));
    ASSERT_TRUE(key(s.c, "Return"));
    std::string why;
    EXPECT_TRUE(wait_until([&] { return !in_memory(l.p.pid, PASSWORD, &why); },
                           START))
        << "the password stays in memory: " << why;
  }
  sleep(1);
  EXPECT_TRUE(l.running());
  EXPECT_TRUE(all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-2"}));
  unlink(tmpl);
}

// An attempt PAM never answers is ended after thirty seconds and counts as
// refused, even with the right password: the session stays locked, and the
// prompt takes the next attempt.
TEST(WaylandLock, AnAttemptPamNeverAnswersEndsRefused) {
  LOCKING_SWAY(s);
  PamFiles pam(true);
  ASSERT_TRUE(pam.ok);
  Locker l(lock_run(s.c, pam));
  ASSERT_TRUE(engine_on_both(s.c));
  std::vector<pid_t> family = with_children(l.p.pid);
  ASSERT_EQ(family.size(), 2u) << "no checker process";
  pid_t checker = family[1];
  std::ofstream(pam.hold()) << "";
  ASSERT_FALSE(box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}).empty());
  ASSERT_TRUE(type(s.c, PASSWORD));
  ASSERT_TRUE(key(s.c, "Return"));
  pid_t attempt = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        std::vector<pid_t> c = with_children(checker);
        attempt = c.size() > 1 ? c[1] : 0;
        return attempt > 0;
      },
      START))
      << "no attempt started";
  EXPECT_TRUE(wait_until(
      [&] { return with_children(checker).size() == 1; }, 30 + START))
      << "the held attempt was never ended";
  // What the attempt started went with it.
  EXPECT_TRUE(wait_until(
      [&] { return kill(-attempt, 0) < 0 && errno == ESRCH; }, START));
  EXPECT_TRUE(l.running());
  EXPECT_TRUE(all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-2"}));
  unlink(pam.hold().c_str());
  unlock_and_expect_desktop(s.c, &l);
}

// A -lock while another locker holds the session: one line, status 1,
// and the first lock stands.
TEST(WaylandLock, ASecondLockIsRefused) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  Locker first(lock_run(s.c, pam));
  ASSERT_TRUE(engine_on_both(s.c));
  RunOptions o = lock_run(s.c, pam);
  o.timeout_seconds = START;
  RunResult r = run_program(o);
  EXPECT_EQ(r.status, 1);
  std::string err = without_mesa_noise(r.err);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("refused to lock"), std::string::npos) << err;
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-2"}));
  unlock_and_expect_desktop(s.c, &first);
}

// -daemonize returns (status 0) once the session is locked, and the lock
// goes on in the background until the password.
TEST(WaylandLock, DaemonizeReturnsOnceLocked) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  RunOptions o = lock_run(s.c, pam, {"-daemonize"});
  o.timeout_seconds = START;
  RunResult r = run_program(o);
  ASSERT_EQ(r.status, 0) << r.err;
  // Locked when it returned: the desktop is gone from the first screenshot.
  for (const char *out : {"HEADLESS-1", "HEADLESS-2"})
    EXPECT_EQ(desk_pixels(compositor_screenshot(s.c, out)), 0) << out;
  ASSERT_FALSE(box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}).empty());
  ASSERT_TRUE(type(s.c, PASSWORD));
  ASSERT_TRUE(key(s.c, "Return"));
  EXPECT_TRUE(wait_until(
      [&] {
        return all_desk(compositor_screenshot(s.c, "HEADLESS-1"));
      },
      START));
}

// Whether the text is in any readable mapping of the process. Only the
// pages that are there are read (the page map says which). A mapping of
// 64 GiB or more is a sanitizer's reservation (its shadow, its allocator's
// space), too large to walk: the program's own build has none.
bool in_memory(pid_t pid, const std::string &text, std::string *why) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  int mem = open((proc + "/mem").c_str(), O_RDONLY);
  int pagemap = open((proc + "/pagemap").c_str(), O_RDONLY);
  if (mem < 0 || pagemap < 0 || !maps) {
    *why = "cannot read the memory of " + std::to_string(pid);
    if (mem >= 0)
      close(mem);
    if (pagemap >= 0)
      close(pagemap);
    return false;
  }
  const unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  constexpr uint64_t PRESENT = 1ULL << 63, SWAPPED = 1ULL << 62;
  std::string line;
  bool found = false;
  std::vector<char> run;
  // The run of pages present so far, searched when it ends.
  auto search_run = [&] {
    found = found || std::search(run.begin(), run.end(), text.begin(),
                                 text.end()) != run.end();
    run.clear();
  };
  while (!found && std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[8] = {};
    if (sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) != 3 ||
        perms[0] != 'r' || line.find("[vvar") != std::string::npos ||
        end - start >= (64UL << 30))
      continue;
    std::vector<uint64_t> entries(512);
    for (unsigned long at = start; at < end && !found;) {
      size_t count = std::min<size_t>(entries.size(), (end - at) / page);
      ssize_t got = pread(pagemap, entries.data(), count * sizeof(uint64_t),
                          static_cast<off_t>(at / page * sizeof(uint64_t)));
      if (got <= 0)
        break;
      for (size_t k = 0; k < static_cast<size_t>(got) / sizeof(uint64_t);
           k++, at += page) {
        if (!(entries[k] & (PRESENT | SWAPPED))) {
          search_run();
          continue;
        }
        size_t used = run.size();
        run.resize(used + page);
        if (pread(mem, run.data() + used, page, static_cast<off_t>(at)) !=
            static_cast<ssize_t>(page)) {
          run.resize(used);
          search_run();
        }
      }
    }
    search_run();
    if (found)
      *why = line;
  }
  close(pagemap);
  close(mem);
  return found;
}

// Neither password shows in anything the program writes, WAYLAND_DEBUG's
// lines included; after an attempt, neither is in its memory or its
// checker's, read as root through /proc.
TEST(WaylandLock, ThePasswordLeavesNoTrace) {
  LOCKING_SWAY(s);
  if (getuid() != 0)
    GTEST_SKIP() << "reading another process's memory needs root";
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  char tmpl[] = "/tmp/nocturne-lock-err-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  RunOptions o = lock_run(s.c, pam);
  o.env.push_back("WAYLAND_DEBUG=1");
  o.err_file = tmpl;
  Locker l(o);
  ASSERT_TRUE(engine_on_both(s.c));
  std::string focus;
  ASSERT_FALSE(box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}, &focus).empty());
  ASSERT_TRUE(type(s.c, WRONG));
  ASSERT_TRUE(key(s.c, "Return"));
  ASSERT_TRUE(wait_until(
      [&] { return status_text(current_box(s.c, focus)) > 50; },
      START));
  // The checker has answered; nothing of the attempt is left.
  for (pid_t pid : with_children(l.p.pid)) {
    std::string why;
    EXPECT_FALSE(in_memory(pid, WRONG, &why))
        << "the wrong password is in the memory of " << pid << ": " << why;
    EXPECT_TRUE(why.empty()) << why;
  }
  // The program reads as it runs: the test's own copy of the text is not
  // what was found.
  std::string why;
  EXPECT_TRUE(in_memory(getpid(), WRONG, &why)) << "the search finds nothing";
  unlock_and_expect_desktop(s.c, &l);
  std::string log = read_file(tmpl);
  unlink(tmpl);
  // WAYLAND_DEBUG would log every key's code: the lock turns it off and
  // says so, and no protocol line at all is written.
  EXPECT_NE(log.find("engine-wayland: WAYLAND_DEBUG is ignored with -lock"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("wl_keyboard"), std::string::npos) << log;
  std::istringstream lines(log);
  std::string protocol;
  for (std::string line; protocol.empty() && std::getline(lines, line);)
    if (line.find("] ") != std::string::npos &&
        (line.find("wl_") != std::string::npos ||
         line.find("ext_session_lock") != std::string::npos))
      protocol = line;
  EXPECT_EQ(protocol, "") << "a protocol line";
  EXPECT_EQ(log.find(WRONG), std::string::npos);
  EXPECT_EQ(log.find(PASSWORD), std::string::npos);
}

// Where the compositor offers no session lock: one line, status 1, and no
// surface made, so nothing that could pass for a lock is shown.
TEST(WaylandLock, WithoutTheProtocolItRefusesAndDrawsNothing) {
  struct Case {
    const char *name;
    bool sway;
  } cases[] = {{"weston", false}, {"sway", true}};
  int ran = 0;
  for (const Case &c : cases) {
    if (!have(c.name))
      continue;
    ScopedCompositor s;
    if (c.sway) {
      ASSERT_TRUE(sway_start(&s.c, 1, {"output * bg #d01090 solid_color"}))
          << s.c.why;
      if (offers(s.c, "ext_session_lock_manager_v1"))
        continue; // this sway locks: the other tests see it
    } else {
      ASSERT_TRUE(weston_start(&s.c)) << s.c.why;
      ASSERT_FALSE(offers(s.c, "ext_session_lock_manager_v1"));
    }
    ran++;
    PamFiles pam;
    RunOptions o = lock_run(s.c, pam);
    o.env.push_back("WAYLAND_DEBUG=1");
    o.timeout_seconds = START;
    RunResult r = run_program(o);
    EXPECT_EQ(r.status, 1) << c.name;
    // WAYLAND_DEBUG is set and ignored: the notice, the refusal, and no
    // protocol line.
    EXPECT_EQ(without_mesa_noise(r.err),
              "engine-wayland: WAYLAND_DEBUG is ignored with -lock: it would "
              "log the keys of the password\n"
              "engine-wayland: the compositor offers no "
              "ext_session_lock_manager_v1, which -lock needs\n")
        << c.name;
    if (c.sway) {
      EXPECT_TRUE(all_desk(compositor_screenshot(s.c, "HEADLESS-1")));
    }
  }
  if (ran == 0)
    GTEST_SKIP() << "neither weston nor a sway without the lock is here";
}

// With -span the lock shows one picture across the outputs: the engine,
// held at the layout's middle, shows on both halves.
TEST(WaylandLock, SpanShowsOnePictureAcrossTheLock) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  Locker l(lock_run(s.c, pam, {"-span", "-no-spin"}));
  EXPECT_TRUE(engine_on_both(s.c))
      << "the span is not on both outputs";
  unlock_and_expect_desktop(s.c, &l);
}

// The box hides again after ten seconds without input, and the lock
// stays: the engine alone, no desktop.
TEST(WaylandLock, TheBoxHidesAfterTenQuietSeconds) {
  LOCKING_SWAY(s);
  PamFiles pam;
  ASSERT_TRUE(pam.ok);
  Locker l(lock_run(s.c, pam));
  ASSERT_TRUE(engine_on_both(s.c));
  std::string focus;
  ASSERT_FALSE(box_shown(s.c, {"HEADLESS-1", "HEADLESS-2"}, &focus).empty());
  EXPECT_TRUE(wait_until(
      [&] { return !find_box(compositor_screenshot(s.c, focus)).shown(); },
      START))
      << "the box never hid";
  EXPECT_TRUE(l.running());
  EXPECT_TRUE(all_show_engine(s.c, {"HEADLESS-1", "HEADLESS-2"}));
  unlock_and_expect_desktop(s.c, &l);
}
