// Starting and stopping the headless compositors, and reading the probe's
// log. Every wait is a poll for a condition with a generous bound.
#include "tests/support/compositor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// This bounds each stage of a start, not the whole: wait_socket counts it once, then sway_start
// counts it afresh for its IPC socket and kwin_start for its outputs, so a slow but successful
// start can take longer than this.
constexpr double START_SECONDS = 30;

// The monotonic clock keeps the deadlines built on this right when the wall clock is set during a
// test. Whole seconds and nanoseconds are joined as a fraction, so 5 s and 250000000 ns give 5.25.
double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The unprivileged user sway runs as when the test is root.
bool sway_user(uid_t *uid, gid_t *gid) {
  if (getuid() != 0) {
    *uid = getuid();
    *gid = getgid();
    return true;
  }
  const passwd *pw = getpwnam("nobody");
  if (!pw)
    return false;
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return true;
}

// Returns in the parent only, with the child's pid, or -1 when fork fails. The child either
// becomes argv[0] or ends with 126 or 127, so a program that cannot be run shows up to callers as
// a child that ended early. `env` is the whole environment given to the program: nothing of the
// test's own, such as its DISPLAY, comes through unless it is listed.
pid_t spawn(const std::vector<std::string> &argv,
            const std::vector<std::string> &env, const std::string &log,
            uid_t uid, gid_t gid, bool drop) {
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  // The log is opened before any change of user, so the test's own user creates it, and the
  // program writes through the descriptor it inherits. Truncation means each spawn with the same
  // log starts it anew.
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int null = open("/dev/null", O_RDONLY);
  if (null >= 0)
    dup2(null, 0);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  // Closes the two descriptors just duplicated and whatever else below 1024 the test had open, so
  // that a long-lived compositor does not hold the test's pipes or sockets open.
  for (int k = 3; k < 1024; k++)
    close(k);
  setpgid(0, 0);
  if (drop) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
      _exit(126);
  }
  // Out of the test's process group, it would outlive a test ended by
  // its timeout; it ends with the test instead. Set after the change of
  // user, which clears it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::vector<char *> args, envp;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string &e : env)
    envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  // The search for argv[0] uses the PATH of this process, not the one in envp; base_path hands the
  // program the same value, so both agree.
  execvpe(args[0], args.data(), envp.data());
  // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied from
  // the test, which exit would run and flush a second time.
  _exit(127);
}

// Returns an empty string on failure, which each caller tests before it builds paths from the
// result. Mode 0700 and ownership by the compositor's user are what a runtime directory must have;
// giving it to another user succeeds only as root.
std::string make_runtime_dir(uid_t uid, gid_t gid) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/nocturne-wl-XXXXXX";
  if (!mkdtemp(tmpl))
    return "";
  if (chown(tmpl, uid, gid) != 0 || chmod(tmpl, 0700) != 0)
    return "";
  return tmpl;
}

// waitpid with WNOHANG gives 0 while the child runs. Once it has ended, this call reaps it and the
// pid may be reused, so callers set their pid to -1 on false; otherwise compositor_stop could
// signal an unrelated process.
bool child_alive(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == 0;
}

std::string base_path() {
  const char *p = getenv("PATH");
  return std::string("PATH=") + (p ? p : "/usr/bin:/bin");
}

// A Wayland client gets an answer from the compositor at `path`: it
// connects, and its sync request comes back done, within `seconds`.
bool answers(const std::string &path, double seconds) {
  wl_display *dpy = wl_display_connect(path.c_str());
  if (!dpy)
    return false;
  bool done = false;
  // libwayland keeps a pointer to the listener instead of copying it, so it must outlive the
  // callback; static storage ensures that. The lambda reaches `done` through the data pointer.
  static const wl_callback_listener listener = {
      [](void *data, wl_callback *, uint32_t) {
        *static_cast<bool *>(data) = true;
      }};
  wl_callback *sync = wl_display_sync(dpy);
  wl_callback_add_listener(sync, &listener, &done);
  double end = now_seconds() + seconds;
  bool broken = false;
  while (!done && !broken && now_seconds() < end) {
    // The sync request sits in the client's buffer until it is flushed. EAGAIN means the socket is
    // full for now, and the next turn tries again; another error means the connection is gone and
    // ends the wait with `done` still false.
    if (wl_display_flush(dpy) < 0 && errno != EAGAIN)
      break;
    // Polling in slices of 100 ms brings the loop back to its deadline even if the compositor
    // accepts the connection and then says nothing. A blocking roundtrip would have no such bound.
    pollfd p = {wl_display_get_fd(dpy), POLLIN, 0};
    if (poll(&p, 1, 100) > 0)
      broken = wl_display_dispatch(dpy) < 0;
  }
  wl_callback_destroy(sync);
  wl_display_disconnect(dpy);
  return done;
}

// Waits while the compositor lives until a client gets an answer on its
// socket: the file appears at bind, before the compositor listens, and a
// client that came then would be refused.
bool wait_socket(HeadlessCompositor *c) {
  std::string path = c->runtime_dir + "/" + c->socket;
  double end = now_seconds() + START_SECONDS;
  while (now_seconds() < end) {
    // The client gets only what remains of the bound, so a compositor that binds its socket after
    // 29 s has about 1 s left to answer.
    if (exists(path) && answers(path, end - now_seconds()))
      return true;
    // Looked at only after the socket has failed to answer. A failed exec in spawn also ends up
    // here, as a compositor that ended at start-up.
    if (!child_alive(c->pid)) {
      c->pid = -1;
      c->why = "the compositor ended at start-up; see " + c->log;
      return false;
    }
    usleep(20000);
  }
  // The compositor still runs in this case and its pid is kept, so compositor_stop has to be
  // called to end it.
  c->why = "no client got an answer on " + path + " within the bound";
  return false;
}

// The number of wl_output globals a new client of the socket sees; -1 when
// it cannot connect.
int outputs_offered(const std::string &socket_path) {
  wl_display *d = wl_display_connect(socket_path.c_str());
  if (!d)
    return -1;
  int count = 0;
  wl_registry *registry = wl_display_get_registry(d);
  static const wl_registry_listener listener = {
      [](void *data, wl_registry *, uint32_t, const char *interface,
         uint32_t) {
        if (strcmp(interface, wl_output_interface.name) == 0)
          ++*static_cast<int *>(data);
      },
      [](void *, wl_registry *, uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &count);
  // One roundtrip is enough: the compositor handles requests in order, so it announces the globals
  // it has before it answers the sync behind the roundtrip. A failed roundtrip gives -1, since the
  // count may then be partial.
  bool ok = wl_display_roundtrip(d) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(d);
  return ok ? count : -1;
}

// Where a program of that name is found on PATH; empty when nowhere.
std::string on_path(const std::string &name) {
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH, as in "/a::/b", stands for the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// Copies the file's bytes, which leaves its file capabilities behind.
bool copy_executable(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  // Inserting the buffer sets failbit on `out` when nothing could be read, so an empty source file
  // counts as a failure. `in` itself only tells whether the file was opened. Closing before the
  // test brings out errors from the last flush.
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), 0755) == 0;
}

// KWin 6 takes each output's scale from its saved output configuration,
// not from --scale (which then only multiplies the mode): one saved
// beforehand gives each virtual output the scale and the side-by-side
// layout asked for. KWin 5 scales by --scale and reads no such file.
// Every virtual output has the one mode of width x height units at the
// first scale; at another scale the output is that mode's pixels over its
// own scale in units.
bool write_kwin_output_config(const std::string &dir,
                              const std::vector<std::string> &scales,
                              int width, int height) {
  std::vector<double> factors;
  for (const std::string &scale : scales)
    factors.push_back(strtod(scale.c_str(), nullptr));
  // The order matters: the empty list is ruled out before scales[0] is used below, and the
  // directory is made only once the scales are found positive. An existing directory makes mkdir
  // fail, so `dir` must be new. Text that is no number parses as 0 and is refused.
  if (factors.empty() ||
      std::any_of(factors.begin(), factors.end(),
                  [](double f) { return f <= 0; }) ||
      mkdir(dir.c_str(), 0700) != 0)
    return false;
  // For scales "2" and "1" and a width of 800, the mode is 1600 pixels wide for both outputs: the
  // first is 800 units wide, the second 1600 units, and the second starts at x = 800.
  std::string mode_width = std::to_string(kwin_pixels(width, scales[0]));
  std::string mode_height = std::to_string(kwin_pixels(height, scales[0]));
  std::ofstream f(dir + "/kwinoutputconfig.json");
  // The scale strings go into the JSON as they were given, so they must be written as JSON
  // numbers.
  f << "[{\"name\": \"outputs\", \"data\": [";
  for (size_t k = 0; k < scales.size(); k++)
    f << (k ? ", " : "") << "{\"connectorName\": \"Virtual-" << k
      << "\", \"mode\": {\"width\": " << mode_width
      << ", \"height\": " << mode_height
      << ", \"refreshRate\": 60000}, \"scale\": " << scales[k]
      << ", \"transform\": \"Normal\"}";
  f << "]}, {\"name\": \"setups\", \"data\": [{\"lidClosed\": false, "
       "\"outputs\": [";
  // outputIndex refers to a place in the "outputs" list written above, so both loops must go
  // through the scales in the same order.
  for (size_t k = 0; k < scales.size(); k++)
    f << (k ? ", " : "") << "{\"enabled\": true, \"outputIndex\": " << k
      << ", \"position\": {\"x\": " << kwin_output_x(scales, width, k)
      << ", \"y\": 0}, \"priority\": " << k << "}";
  f << "]}]}]\n";
  f.close();
  return static_cast<bool>(f);
}

// The installed KWin's major version from its package, 0 if unknown.
int kwin_major() {
  FILE *p = popen("dpkg-query -W -f='${Version}' kwin-wayland 2>/dev/null",
                  "r");
  if (!p)
    return 0;
  // The buffer is zeroed and one byte is held back for the terminator. With no dpkg-query or no
  // such package the text stays empty, and atoi turns that into 0. With an epoch, "1:5.0" is read
  // from after the colon and gives 5.
  char version[64] = "";
  size_t n = fread(version, 1, sizeof version - 1, p);
  version[n] = 0;
  pclose(p);
  const char *v = strchr(version, ':'); // past the epoch
  return atoi(v ? v + 1 : version);
}

// Compares the text, not the value, so "1" and "1.0" count as mixed. On an empty list the lambda
// is never run, so scales[0] is not touched.
bool mixed(const std::vector<std::string> &scales) {
  return std::any_of(scales.begin(), scales.end(),
                     [&](const std::string &s) { return s != scales[0]; });
}

} // namespace

std::vector<std::string> HeadlessCompositor::client_env() const {
  return {"XDG_RUNTIME_DIR=" + runtime_dir, "WAYLAND_DISPLAY=" + socket};
}

bool weston_start(HeadlessCompositor *c, int width, int height) {
  c->runtime_dir = make_runtime_dir(getuid(), getgid());
  if (c->runtime_dir.empty()) {
    c->why = "no runtime directory";
    return false;
  }
  c->socket = "wayland-w";
  // The log lies beside the runtime directory, not in it, so compositor_stop has to remove it by
  // name.
  c->log = c->runtime_dir + ".log";
  std::vector<std::string> argv = {"weston",
                                   "--backend=headless-backend.so",
                                   "--socket=" + c->socket,
                                   "--width=" + std::to_string(width),
                                   "--height=" + std::to_string(height),
                                   "--idle-time=0"};
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + c->runtime_dir,
                                  base_path(), "HOME=" + c->runtime_dir};
  c->pid = spawn(argv, env, c->log, 0, 0, false);
  c->ok = c->pid > 0 && wait_socket(c);
  return c->ok;
}

bool sway_start(HeadlessCompositor *c, int outputs,
                const std::vector<std::string> &config_lines,
                const HeadlessCompositor *parent) {
  uid_t uid;
  gid_t gid;
  if (!sway_user(&uid, &gid)) {
    c->why = "no unprivileged user to run sway as";
    return false;
  }
  c->runtime_dir = make_runtime_dir(uid, gid);
  if (c->runtime_dir.empty()) {
    c->why = "no runtime directory";
    return false;
  }
  // The command line gives sway no socket name, so this must be the name it picks by itself in a
  // fresh runtime directory.
  c->socket = "wayland-1";
  c->log = c->runtime_dir + ".log";
  std::string config = c->runtime_dir + "/config";
  {
    // The enclosing block closes the stream, so the whole configuration is on disk before sway is
    // started.
    std::ofstream f(config);
    f << "xwayland disable\n";
    for (const std::string &line : config_lines)
      f << line << "\n";
  }
  // The file is readable by all, so sway can read it even if it stays root's.
  if (chown(config.c_str(), uid, gid) != 0)
    perror("chown sway config");
  std::vector<std::string> argv = {"sway", "-c", config};
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + c->runtime_dir,
                                  "HOME=" + c->runtime_dir, base_path(),
                                  "WLR_LIBINPUT_NO_DEVICES=1",
                                  "WLR_RENDERER=pixman"};
  if (parent) {
    env.push_back("WLR_BACKENDS=wayland");
    env.push_back("WLR_WL_OUTPUTS=" + std::to_string(outputs));
    // An absolute path, because sway has a runtime directory of its own and a bare socket name
    // would be looked up there instead of in the parent's.
    env.push_back("WAYLAND_DISPLAY=" + parent->runtime_dir + "/" +
                  parent->socket);
  } else {
    env.push_back("WLR_BACKENDS=headless");
    env.push_back("WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs));
  }
  c->pid = spawn(argv, env, c->log, uid, gid, true);
  if (c->pid <= 0 || !wait_socket(c))
    return false;
  // The IPC socket appears beside the Wayland one.
  double end = now_seconds() + START_SECONDS;
  // This deadline is shared with the swaymsg loop below: time spent waiting for the socket file is
  // taken from the time allowed for an answer on it.
  while (c->swaysock.empty() && now_seconds() < end) {
    if (DIR *d = opendir(c->runtime_dir.c_str())) {
      while (dirent *e = readdir(d))
        if (strncmp(e->d_name, "sway-ipc.", 9) == 0)
          c->swaysock = c->runtime_dir + "/" + e->d_name;
      closedir(d);
    }
    if (c->swaysock.empty())
      usleep(20000);
  }
  if (c->swaysock.empty()) {
    c->why = "no sway IPC socket";
    return false;
  }
  // The IPC socket too is usable once a client has had an answer on it.
  while (compositor_command(*c, {"swaymsg", "-t", "get_version"}) != 0) {
    if (!child_alive(c->pid)) {
      c->pid = -1;
      c->why = "sway ended at start-up; see " + c->log;
      return false;
    }
    if (now_seconds() > end) {
      c->why = "swaymsg got no answer on " + c->swaysock;
      return false;
    }
    usleep(20000);
  }
  c->ok = true;
  return true;
}

// Rounds to the nearest pixel by adding a half before the cut to int, which is right for sizes
// that are not negative: 101 units at "1.5" are 151.5 and give 152, at "1.25" they are 126.25 and
// give 126.
int kwin_pixels(int units, const std::string &scale) {
  return static_cast<int>(units * strtod(scale.c_str(), nullptr) + 0.5);
}

int kwin_output_x(const std::vector<std::string> &scales, int width,
                  size_t k) {
  // The sum stays fractional and is rounded once at the end, so errors do not add up from output
  // to output. With scales "1", "1.5", "1" and width 1000, output 2 starts at 1000 + 666.67,
  // rounded to 1667. The scales must not be zero.
  double x = 0;
  for (size_t i = 0; i < k; i++)
    x += kwin_pixels(width, scales[0]) / strtod(scales[i].c_str(), nullptr);
  return static_cast<int>(x + 0.5);
}

std::string kwin_mixed_scales_missing() {
  // An unknown version, 0, is let through here, so a missing tool is reported only when the
  // package says KWin 5.
  if (kwin_major() == 5 && on_path("kscreen-doctor").empty())
    return "KWin 5 sets one output's scale apart from the others' only "
           "through kscreen-doctor (package libkf5screen-bin), which is not "
           "installed";
  return "";
}

bool kwin_start(HeadlessCompositor *c, int outputs, const std::string &scale,
                int width, int height) {
  return kwin_start(c, std::vector<std::string>(outputs, scale), width,
                    height);
}

bool kwin_start(HeadlessCompositor *c, const std::vector<std::string> &scales,
                int width, int height) {
  int outputs = static_cast<int>(scales.size());
  if (mixed(scales)) {
    c->why = kwin_mixed_scales_missing();
    if (!c->why.empty())
      return false;
  }
  std::string installed = on_path("kwin_wayland");
  if (installed.empty()) {
    c->why = "no kwin_wayland on PATH";
    return false;
  }
  c->runtime_dir = make_runtime_dir(getuid(), getgid());
  if (c->runtime_dir.empty()) {
    c->why = "no runtime directory";
    return false;
  }
  // The parent-death signal set in spawn is cleared when a program with file capabilities is
  // executed; the plain copy keeps it, so KWin still ends with the test.
  std::string copy = c->runtime_dir + "/kwin_wayland";
  if (!copy_executable(installed, copy)) {
    c->why = "cannot copy " + installed;
    return false;
  }
  std::string config = c->runtime_dir + "/config";
  // An empty list of scales is refused here, before scales[0] is read for the command line.
  if (!write_kwin_output_config(config, scales, width, height)) {
    c->why = "cannot write KWin's output configuration";
    return false;
  }
  c->socket = "wayland-k";
  c->log = c->runtime_dir + ".log";
  std::vector<std::string> argv = {copy,
                                   "--virtual",
                                   "--socket",
                                   c->socket,
                                   "--width",
                                   std::to_string(width),
                                   "--height",
                                   std::to_string(height),
                                   "--output-count",
                                   std::to_string(outputs),
                                   "--scale",
                                   scales[0],
                                   "--no-lockscreen"};
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + c->runtime_dir,
                                  "HOME=" + c->runtime_dir, base_path(),
                                  "XDG_CONFIG_HOME=" + config,
                                  "QT_QPA_PLATFORM=offscreen"};
  c->pid = spawn(argv, env, c->log, 0, 0, false);
  if (c->pid <= 0 || !wait_socket(c))
    return false;
  // The socket may be there before the outputs are.
  std::string path = c->runtime_dir + "/" + c->socket;
  double end = now_seconds() + START_SECONDS;
  // Each turn connects a new client and counts afresh. The -1 of a failed connection never equals
  // a number of outputs, so it simply means another try.
  while (outputs_offered(path) != outputs) {
    if (!child_alive(c->pid)) {
      c->pid = -1;
      c->why = "KWin ended at start-up; see " + c->log;
      return false;
    }
    if (now_seconds() > end) {
      c->why = "KWin offered no " + std::to_string(outputs) +
               " outputs within the bound";
      return false;
    }
    usleep(20000);
  }
  // KWin 5 gave every output the first scale; kscreen-doctor, through
  // KWin's own output management, sets the others and the layout. It ends
  // once KWin has applied them. On KWin 6 it finds them set already.
  if (mixed(scales) && !on_path("kscreen-doctor").empty()) {
    std::vector<std::string> argv = {"kscreen-doctor"};
    for (size_t k = 0; k < scales.size(); k++) {
      // For scales "1" and "2" at width 800, the second output gets "output.Virtual-1.scale.2" and
      // "output.Virtual-1.position.800,0". The positions come from the same function as the saved
      // configuration, so the two layouts agree.
      std::string output = "output.Virtual-" + std::to_string(k);
      argv.push_back(output + ".scale." + scales[k]);
      argv.push_back(output + ".position." +
                     std::to_string(kwin_output_x(scales, width, k)) + ",0");
    }
    std::string out;
    if (compositor_command(*c, argv, &out,
                           {"QT_QPA_PLATFORM=wayland",
                            "HOME=" + c->runtime_dir}) != 0) {
      c->why = "kscreen-doctor failed: " + out;
      return false;
    }
  }
  c->ok = true;
  return true;
}

// Needed after a failed start too, since that may leave a running process, a directory and a log.
// Resetting pid and runtime_dir makes a second call do nothing.
void compositor_stop(HeadlessCompositor *c) {
  if (c->pid > 0) {
    kill(c->pid, SIGTERM);
    double end = now_seconds() + 10;
    int status;
    // The 0 means still running; the call that sees the end also reaps the child. After 10 s
    // SIGKILL follows, and the blocking waitpid then leaves no zombie.
    while (waitpid(c->pid, &status, WNOHANG) == 0) {
      if (now_seconds() > end) {
        kill(c->pid, SIGKILL);
        waitpid(c->pid, &status, 0);
        break;
      }
      usleep(20000);
    }
    c->pid = -1;
  }
  if (!c->runtime_dir.empty()) {
    std::string cmd = "rm -rf '" + c->runtime_dir + "' '" + c->log + "'";
    if (system(cmd.c_str()) != 0) {
    }
    c->runtime_dir.clear();
  }
}

// Runs a client of the compositor to its end and returns its exit status: 127 if it could not be
// executed, -1 if a signal ended it or it ran past 300 s. In the last case `out` is left as it
// was.
int compositor_command(const HeadlessCompositor &c,
                       const std::vector<std::string> &argv,
                       std::string *out,
                       const std::vector<std::string> &more_env) {
  // One fixed name per compositor, so two commands on the same compositor must not overlap. It
  // takes both stdout and stderr, which is why kwin_start can put the tool's error text into
  // `why`.
  std::string log = c.runtime_dir + ".cmd";
  std::vector<std::string> env = c.client_env();
  env.push_back(base_path());
  env.insert(env.end(), more_env.begin(), more_env.end());
  // Empty until sway_start has found the IPC socket, so swaymsg can be pointed at it only after
  // that.
  if (!c.swaysock.empty())
    env.push_back("SWAYSOCK=" + c.swaysock);
  pid_t pid = spawn(argv, env, log, 0, 0, false);
  int status = 0;
  double end = now_seconds() + 300;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (now_seconds() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  if (out) {
    std::ifstream f(log);
    std::stringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
  }
  unlink(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_until_fn(bool (*pred)(void *), void *data, double seconds) {
  double end = now_seconds() + seconds;
  for (;;) {
    // The condition is tested before the clock, so it is tried at least once even with a bound of
    // 0, and once more after the last sleep.
    if (pred(data))
      return true;
    if (now_seconds() > end)
      return false;
    usleep(20000);
  }
}

std::vector<SwapSurface> read_swap_log(const std::string &path) {
  std::vector<SwapSurface> surfaces;
  std::ifstream f(path);
  size_t index;
  long frame;
  int w, h;
  // Reading stops at the first record that lacks a field or does not parse, and what came before
  // is kept. A file that cannot be opened gives an empty list.
  while (f >> index >> frame >> w >> h) {
    // Surfaces may first appear in any order: if index 2 comes first, entries 0 and 1 are created
    // with their default values. The reference below is taken after the resize, which may move the
    // elements.
    if (index >= surfaces.size())
      surfaces.resize(index + 1);
    SwapSurface &s = surfaces[index];
    if (frame == 1) {
      s.first_width = w;
      s.first_height = h;
    }
    // Later records overwrite earlier ones, so the entry ends with the last frame and size logged,
    // while the first size comes from the record with frame 1 alone.
    s.frames = frame;
    s.width = w;
    s.height = h;
  }
  return surfaces;
}
