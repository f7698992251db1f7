#include "tools/progfuzz/wayland.h"

#include "tools/progfuzz/common.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace progfuzz {

Compositor *worker_compositor = nullptr;

bool compositor_alive(Compositor &w) {
  if (w.pid <= 0)
    return false;
  int st;
  return waitpid(w.pid, &st, WNOHANG) == 0;
}

void compositor_stop(Compositor &w) {
  if (w.pid > 0) {
    kill(w.pid, SIGTERM);
    int st;
    waitpid(w.pid, &st, 0);
  }
  w.pid = -1;
}

bool compositor_start(Compositor &w, const std::string &dir) {
  // The Wayland libraries take only an absolute runtime directory.
  char *absolute = realpath(dir.c_str(), nullptr);
  if (!absolute)
    return false;
  w.runtime_dir = std::string(absolute) + "/run";
  free(absolute);
  mkdir(w.runtime_dir.c_str(), 0700);
  chmod(w.runtime_dir.c_str(), 0700);
  std::string sock = w.runtime_dir + "/" + w.socket;
  unlink(sock.c_str());
  unlink((sock + ".lock").c_str());
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("XDG_RUNTIME_DIR", w.runtime_dir.c_str(), 1);
    // It ends with its worker, however the worker ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string socket_arg = "--socket=" + w.socket;
    execlp("weston", "weston", "--backend=headless-backend.so",
           socket_arg.c_str(), "--width=1280", "--height=720",
           "--idle-time=0", static_cast<char *>(nullptr));
    _exit(127);
  }
  w.pid = pid;
  struct stat st;
  for (double end = now() + 30; now() < end; sleep_seconds(0.02)) {
    if (stat(sock.c_str(), &st) == 0)
      return true;
    if (!compositor_alive(w))
      break;
  }
  compositor_stop(w);
  return false;
}

void wayland_drive(pid_t pid, double start, RunFacts *run) {
  if (!(run->exited = reap(pid, &run->status, start + cfg.run_seconds))) {
    kill(pid, SIGTERM);
    run->signalled_by_us = true;
    run->quit_sent = true;
    run->exited = reap(pid, &run->status, now() + cfg.quit_bound);
  }
}

} // namespace progfuzz
