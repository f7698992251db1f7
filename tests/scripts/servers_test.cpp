// The scripts' private servers: start_xvfb hands over only a server that a
// client has reached, and run.sh and soak.sh leave no process behind,
// whether they succeed, fail or are ended by a signal. Each script runs in
// a session of its own, so that whatever it started, and whatever that
// started, can be found in /proc afterwards.
// gtest first: Xlib's None and Bool macros break its headers otherwise.
#include <gtest/gtest.h>

#include "tests/support/compositor.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const std::string SOURCE = NOCTURNE_SOURCE_DIR;
const std::string BUILD = NOCTURNE_BUILD_DIR;
// A script's own build step and start, on a loaded machine.
constexpr double START_BOUND = 240;
// What is left may take a moment to go once the script has ended.
constexpr double LEFT_BOUND = 60;

std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string &path, const std::string &text, int mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

struct Process {
  pid_t pid;
  std::string comm, cmdline;
};

// The processes of session `sid`.
std::vector<Process> in_session(pid_t sid) {
  std::vector<Process> found;
  DIR *d = opendir("/proc");
  if (!d)
    return found;
  while (dirent *e = readdir(d)) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0)
      continue;
    std::string base = std::string("/proc/") + e->d_name;
    std::string stat = read_file(base + "/stat");
    // pid (comm) state ppid pgrp session ...
    size_t close = stat.rfind(')');
    size_t open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos)
      continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid, pgrp, session;
    if (!(rest >> state >> ppid >> pgrp >> session) || session != sid)
      continue;
    std::string cmdline = read_file(base + "/cmdline");
    for (char &c : cmdline)
      if (c == '\0')
        c = ' ';
    found.push_back({pid, stat.substr(open + 1, close - open - 1), cmdline});
  }
  closedir(d);
  return found;
}

std::string describe(const std::vector<Process> &list) {
  std::string text;
  for (const Process &p : list)
    text += "\n  " + std::to_string(p.pid) + " " + p.comm + ": " + p.cmdline;
  return text;
}

bool has_command(pid_t sid, const std::string &comm) {
  for (const Process &p : in_session(sid))
    if (p.comm == comm)
      return true;
  return false;
}

// A script run as a user's shell would run it: a session of its own, no
// signal ignored or blocked, no display, and a directory of its own for
// its output and runtime files.
struct Script {
  pid_t pid = -1;
  std::string dir;
  int status = 0;
  bool ended = false;

  Script() {
    char tmpl[] = "/tmp/nocturne-script-XXXXXX";
    if (mkdtemp(tmpl))
      dir = tmpl;
  }
  ~Script() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // Nothing of the test's may outlive it, whatever the verdict.
    if (pid > 0 && !in_session(pid).empty())
      kill(-pid, SIGKILL);
    if (!dir.empty() && system(("rm -rf '" + dir + "'").c_str()) != 0) {
    }
  }
  Script(const Script &) = delete;
  Script &operator=(const Script &) = delete;

  std::string out() const { return read_file(dir + "/out"); }
  std::string err() const { return read_file(dir + "/err"); }

  bool start(const std::vector<std::string> &argv,
             const std::vector<std::string> &env) {
    std::vector<std::string> envs;
    for (char **e = environ; *e; e++) {
      std::string s = *e;
      std::string name = s.substr(0, s.find('='));
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
          name == "XDG_RUNTIME_DIR")
        continue;
      bool replaced = false;
      for (const std::string &n : env)
        replaced = replaced || n.substr(0, n.find('=')) == name;
      if (!replaced)
        envs.push_back(s);
    }
    envs.push_back("XDG_RUNTIME_DIR=" + dir);
    for (const std::string &n : env)
      envs.push_back(n);
    pid = fork();
    if (pid != 0)
      return pid > 0;
    setsid();
    for (int sig = 1; sig < NSIG; sig++)
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = open("/dev/null", O_RDONLY);
    int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; fd++)
      close(fd);
    if (chdir(SOURCE.c_str()) != 0)
      _exit(126);
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : envs)
      envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    execve("/bin/sh", args.data(), envp.data());
    _exit(127);
  }

  bool wait_end(double seconds) {
    ended = wait_until(
        [&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    return ended;
  }

  // Empty once nothing the script started is left.
  std::vector<Process> left() {
    std::vector<Process> list;
    wait_until([&] { return (list = in_session(pid)).empty(); }, LEFT_BOUND);
    return list;
  }

  std::string transcript() const {
    return "\n--- stdout:\n" + out() + "--- stderr:\n" + err();
  }
};

// ------------------------------------------------------------ start_xvfb

// A stand-in for Xvfb, first in PATH: it counts its starts and names a
// display that nobody serves; then it ends ("ends", on its first start
// only: the second is the real server) or stays without ever listening
// ("mute", every time).
std::string fake_xvfb(const std::string &dir, const std::string &mode,
                      int number) {
  std::string real;
  std::istringstream path(getenv("PATH") ? getenv("PATH") : "/usr/bin");
  for (std::string d; std::getline(path, d, ':') && real.empty();)
    if (access((d + "/Xvfb").c_str(), X_OK) == 0)
      real = d + "/Xvfb";
  mkdir((dir + "/bin").c_str(), 0755);
  std::string count = dir + "/starts";
  write_file(dir + "/bin/Xvfb",
             "#!/bin/sh\n"
             "n=$(($(cat '" + count + "' 2>/dev/null || echo 0) + 1))\n"
             "echo $n >'" + count + "'\n"
             "if [ " + mode + " = mute ] || [ $n = 1 ]; then\n"
             "  echo " + std::to_string(number) + " >&3\n"
             "  [ " + mode + " = mute ] && exec sleep 1000\n"
             "  exit 0\n"
             "fi\n"
             "exec '" + real + "' \"$@\"\n",
             0755);
  return dir + "/bin";
}

// A display number with no server's socket.
int unused_display() {
  for (int n = 59000 + getpid() % 500;; n++) {
    struct stat st;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
      return n;
  }
}

const char *START_XVFB = R"(
set -eu
. scripts/deps.sh
XVFB_PID=""
on_exit 'stop_pids "$XVFB_PID"'
start_xvfb 640x480x24
echo "$DISPLAY"
xdpyinfo | sed -n 's/^ *dimensions: *\([0-9x]*\) pixels.*/\1/p'
)";

TEST(StartXvfb, AServerThatEndsAfterNamingItsDisplayIsReplaced) {
  Script s;
  int bogus = unused_display();
  std::string bin = fake_xvfb(s.dir, "ends", bogus);
  ASSERT_TRUE(s.start({"sh", "-c", START_XVFB},
                      {"PATH=" + bin + ":" + getenv("PATH")}));
  ASSERT_TRUE(s.wait_end(START_BOUND)) << s.transcript();
  ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0)
      << s.transcript();
  EXPECT_EQ(read_file(s.dir + "/starts"), "2\n");
  std::istringstream lines(s.out());
  std::string display, size;
  std::getline(lines, display);
  std::getline(lines, size);
  EXPECT_NE(display, ":" + std::to_string(bogus));
  EXPECT_EQ(size, "640x480") << "a client did not reach the server started";
  EXPECT_EQ(describe(s.left()), "");
}

TEST(StartXvfb, ServersThatNeverAnswerFailWithOneLineAndAreEnded) {
  Script s;
  std::string bin = fake_xvfb(s.dir, "mute", unused_display());
  ASSERT_TRUE(s.start({"sh", "-c", START_XVFB},
                      {"PATH=" + bin + ":" + getenv("PATH"), "XVFB_WAIT=1"}));
  ASSERT_TRUE(s.wait_end(START_BOUND)) << s.transcript();
  ASSERT_TRUE(WIFEXITED(s.status)) << s.transcript();
  EXPECT_EQ(WEXITSTATUS(s.status), 1);
  EXPECT_EQ(read_file(s.dir + "/starts"), "2\n");
  EXPECT_EQ(s.out(), "");
  std::string err = s.err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no client could connect to a private Xvfb"),
            std::string::npos)
      << err;
  EXPECT_EQ(describe(s.left()), "") << "the servers that never answered";
}

// ------------------------------------------------- every way out, no leftovers

struct WayOut {
  const char *name;
  std::vector<std::string> argv; // after "sh"
  std::vector<std::string> env;
  const char *running; // the command whose start says the server is up
  int sig;             // sent once it runs; 0: the script ends by itself
  int status;          // expected exit status; -1: any failure
};

std::ostream &operator<<(std::ostream &o, const WayOut &w) {
  return o << w.name;
}

class ScriptWaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(ScriptWaysOut, LeaveNoProcessBehind) {
  const WayOut &w = GetParam();
  Script s;
  std::vector<std::string> argv = {"sh"};
  argv.insert(argv.end(), w.argv.begin(), w.argv.end());
  std::vector<std::string> env = w.env;
  env.push_back("NOCTURNE_BUILD_DIR=" + BUILD);
  env.push_back("SNAPSHOT=" + s.dir + "/shot.png");
  ASSERT_TRUE(s.start(argv, env));
  if (w.sig) {
    ASSERT_TRUE(wait_until(
        [&] {
          return has_command(s.pid, w.running) ||
                 waitpid(s.pid, &s.status, WNOHANG) == s.pid;
        },
        START_BOUND));
    ASSERT_TRUE(has_command(s.pid, w.running))
        << "ended before " << w.running << " ran:" << s.transcript();
    kill(s.pid, w.sig);
  }
  ASSERT_TRUE(s.wait_end(START_BOUND)) << s.transcript();
  if (w.sig == SIGKILL) {
    EXPECT_TRUE(WIFSIGNALED(s.status) && WTERMSIG(s.status) == SIGKILL);
  } else {
    ASSERT_TRUE(WIFEXITED(s.status)) << s.transcript();
    if (w.status < 0)
      EXPECT_NE(WEXITSTATUS(s.status), 0) << s.transcript();
    else
      EXPECT_EQ(WEXITSTATUS(s.status), w.status) << s.transcript();
  }
  EXPECT_EQ(describe(s.left()), "") << s.transcript();
}

const std::vector<std::string> RUN_LONG = {"SECONDS_TO_RUN=600"};

INSTANTIATE_TEST_SUITE_P(
    RunScript, ScriptWaysOut,
    ::testing::Values(
        WayOut{"screenshot", {"scripts/run.sh", "-geometry", "64x48"},
               {"SECONDS_TO_RUN=0"}, "", 0, 0},
        WayOut{"engine_fails", {"scripts/run.sh", "-no-such-option"},
               RUN_LONG, "", 0, -1},
        WayOut{"sigint", {"scripts/run.sh"}, RUN_LONG, "engine", SIGINT, 130},
        WayOut{"sigterm", {"scripts/run.sh"}, RUN_LONG, "engine", SIGTERM, 143},
        WayOut{"sighup", {"scripts/run.sh"}, RUN_LONG, "engine", SIGHUP, 129},
        WayOut{"sigkill", {"scripts/run.sh"}, RUN_LONG, "engine", SIGKILL, 0}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SoakScript, ScriptWaysOut,
    ::testing::Values(
        WayOut{"short_run", {"scripts/soak.sh", "3", "1"}, {}, "", 0, 0},
        WayOut{"engine_fails",
               {"scripts/soak.sh", "600", "0", "--", "-no-such-option"}, {},
               "", 0, 1},
        WayOut{"sigint", {"scripts/soak.sh", "600", "0"}, {}, "soak", SIGINT,
               130},
        WayOut{"sigterm", {"scripts/soak.sh", "600", "0"}, {}, "soak", SIGTERM,
               143},
        WayOut{"sighup", {"scripts/soak.sh", "600", "0"}, {}, "soak", SIGHUP,
               129},
        WayOut{"sigkill", {"scripts/soak.sh", "600", "0"}, {}, "soak", SIGKILL,
               0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
