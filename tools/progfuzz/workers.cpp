#include "tools/progfuzz/workers.h"

#include "tools/progfuzz/cases.h"
#include "tools/progfuzz/common.h"
#include "tools/progfuzz/run.h"
#include "tools/progfuzz/wayland.h"
#include "tools/progfuzz/x11.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace progfuzz {

namespace {

// The worker's loop: case numbers in, one result line per case out.
[[noreturn]] void worker_main(int index, int in, int out) {
  signal(SIGPIPE, SIG_IGN);
  std::string dir = cfg.out + "/w" + std::to_string(index);
  mkdir(dir.c_str(), 0755);
  Server server;
  worker_server = &server;
  result_fd = out;
  XSetIOErrorHandler(on_io_error);
  Compositor compositor;
  if (cfg.wayland)
    worker_compositor = &compositor;
  FILE *cmds = fdopen(in, "r");
  char line[64];
  while (fgets(line, sizeof line, cmds)) {
    long number = atol(line);
    running_case = number;
    if (cfg.wayland && !compositor_alive(compositor)) {
      compositor_stop(compositor);
      int tries = 0;
      while (!compositor_start(compositor, dir) && ++tries < 5)
        sleep_seconds(1);
      if (!compositor_alive(compositor)) {
        dprintf(out, "%ld ERROR could not start weston\n", number);
        _exit(2);
      }
    }
    if (!server_alive(server)) {
      server_stop(server);
      int tries = 0;
      while (!server_start(server) && ++tries < 5)
        sleep_seconds(1);
      if (!server.dpy) {
        dprintf(out, "%ld ERROR could not start Xvfb\n", number);
        _exit(2);
      }
    }
    Case c = make_case(cfg.seed, number);
    Outcome o = run_case(server, c, dir);
    std::string msg = std::to_string(number) + " OK\n";
    if (!o.kind.empty())
      msg = std::to_string(number) + " " + o.kind + "\t" + o.detail + "\t" +
            o.command + "\n";
    if (write(out, msg.data(), msg.size()) < 0)
      break;
  }
  server_stop(server);
  compositor_stop(compositor);
  _exit(0);
}

// The driver's ends of every worker's pipes: a new worker closes them, or
// an old worker would never see the end of its commands.
std::vector<int> driver_fds;

} // namespace

bool spawn(Worker &w, int index) {
  int a[2], b[2];
  if (pipe2(a, O_CLOEXEC) || pipe2(b, O_CLOEXEC))
    return false;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(a[1]);
    close(b[0]);
    for (int fd : driver_fds)
      close(fd);
    worker_main(index, a[0], b[1]);
  }
  driver_fds.push_back(a[1]);
  driver_fds.push_back(b[0]);
  close(a[0]);
  close(b[1]);
  w.pid = pid;
  w.to = a[1];
  w.from = b[0];
  w.busy = -1;
  w.buffer.clear();
  return pid > 0;
}

void retire(Worker &w) {
  driver_fds.erase(std::remove_if(driver_fds.begin(), driver_fds.end(),
                                  [&](int fd) { return fd == w.to || fd == w.from; }),
                   driver_fds.end());
  if (w.to >= 0)
    close(w.to);
  if (w.from >= 0)
    close(w.from);
  w.to = w.from = -1;
  if (w.pid > 0) {
    int st;
    waitpid(w.pid, &st, 0);
  }
  w.pid = -1;
}

} // namespace progfuzz
