// Starting and stopping a private Xvfb.
#include "tests/support/xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Ends a server that never became usable.
void discard(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// True once a client has connected to display `name` while the server
// `pid` still runs (so that it is this server that answered); false when
// the server ends (it is reaped then, and *ended set) or `seconds` pass
// first.
bool client_connects(pid_t pid, const std::string &name, double seconds,
                     bool *ended) {
  double end = now_seconds() + seconds;
  *ended = false;
  for (;;) {
    bool in = false;
    if (Display *dpy = XOpenDisplay(name.c_str())) {
      XCloseDisplay(dpy);
      in = true;
    }
    if (waitpid(pid, nullptr, WNOHANG) != 0) {
      *ended = true;
      return false;
    }
    if (in)
      return true;
    if (now_seconds() > end)
      return false;
    usleep(20000);
  }
}

bool start_once(XvfbServer *server, const std::string &screens,
                const std::string &extra_args) {
  int fds[2];
  if (pipe(fds) != 0)
    return false;

  std::vector<std::string> args = {"Xvfb", "-displayfd", "", "-nolisten",
                                   "tcp", "-noreset"};
  std::istringstream screen_list(screens.empty() ? "1280x1024x24" : screens);
  std::string one;
  for (int n = 0; screen_list >> one; n++) {
    args.push_back("-screen");
    args.push_back(std::to_string(n));
    args.push_back(one);
  }
  std::istringstream extra(extra_args);
  while (extra >> one)
    args.push_back(one);

  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    // The write end becomes descriptor 3, which is what -displayfd names.
    if (fds[1] != 3) {
      dup2(fds[1], 3);
      close(fds[1]);
    }
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    // The server must hold nothing of the test's own: a death test's result
    // pipe kept open by it would make the parent wait for ever.
    for (int fd = 4; fd < 1024; fd++)
      close(fd);
    // A test that aborts or exits without its destructors takes its server
    // with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    args[2] = "3";
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(fds[1]);

  // Xvfb writes the number and a newline once it accepts connections.
  std::string got;
  for (;;) {
    pollfd p = {fds[0], POLLIN, 0};
    int r = poll(&p, 1, 60000);
    if (r <= 0)
      break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0)
      break;
    got.append(buf, static_cast<size_t>(n));
    if (got.find('\n') != std::string::npos)
      break;
  }
  close(fds[0]);
  if (got.find('\n') == std::string::npos) {
    discard(pid);
    return false;
  }
  // A server that has named its display has been seen to refuse its first
  // client on a loaded machine: it is started only once one got in.
  std::string name = ":" + std::to_string(std::atoi(got.c_str()));
  bool ended;
  if (!client_connects(pid, name, 60, &ended)) {
    if (!ended)
      discard(pid);
    return false;
  }
  server->pid = pid;
  server->owner = getpid();
  server->number = std::atoi(got.c_str());
  server->name = name;
  return true;
}

} // namespace

bool xvfb_start(XvfbServer *server, const std::string &screens,
                const std::string &extra_args) {
  // One more server when the first is no use.
  return start_once(server, screens, extra_args) ||
         start_once(server, screens, extra_args);
}

void xvfb_stop(XvfbServer *server) {
  // A forked child that exits (a death test, code that ends the process)
  // runs the destructors too: the parent's server must outlive it.
  if (server->pid <= 0 || server->owner != getpid())
    return;
  kill(server->pid, SIGTERM);
  int status;
  for (int i = 0; i < 200; i++) {
    if (waitpid(server->pid, &status, WNOHANG) == server->pid) {
      server->pid = -1;
      return;
    }
    usleep(10000);
  }
  kill(server->pid, SIGKILL);
  waitpid(server->pid, &status, 0);
  server->pid = -1;
}
