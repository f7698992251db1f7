// Forked children for the host's tests; see host_child.h.
#include "tests/support/host_child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {
// Monotonic time, so that setting the system clock can't stretch or shorten a deadline.
double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}
} // namespace

// Forks, points the child's stderr and stdout at pipes p and q, and collects both until end of
// file or the deadline. If a pipe or the fork fails, the default result comes back: status -1,
// signal 0 and no text.
ChildResult run_in_child(const std::function<void()> &fn,
                         double timeout_seconds) {
  ChildResult result;
  int p[2], q[2];
  if (pipe(p) != 0)
    return result;
  if (pipe(q) != 0) {
    close(p[0]);
    close(p[1]);
    return result;
  }
  // Text still buffered here would be copied by the fork and flushed by the child into the
  // captured output.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {p[0], p[1], q[0], q[1]})
      close(fd);
    return result;
  }
  if (pid == 0) {
    close(p[0]);
    close(q[0]);
    dup2(p[1], 2);
    dup2(q[1], 1);
    close(p[1]);
    close(q[1]);
    fn();
    fflush(stdout);
    fflush(stderr);
    // Skips the exit handlers and static destructors the child inherited from the parent.
    _exit(0);
  }
  // While the parent held a write end, read would never return 0 and the loop would run to the
  // deadline.
  close(p[1]);
  close(q[1]);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  fcntl(q[0], F_SETFL, O_NONBLOCK);
  double deadline = now_seconds() + timeout_seconds;
  // Both streams are read until both are closed, so that neither pipe
  // fills and stalls the child.
  bool open_err = true, open_out = true;
  while (open_err || open_out) {
    pollfd pf[2] = {{p[0], POLLIN, 0}, {q[0], POLLIN, 0}};
    // Wakes at least every 50 ms, so the deadline is checked even when the child is silent.
    poll(pf, 2, 50);
    char buf[4096];
    for (int k = 0; k < 2; k++) {
      bool &open = k == 0 ? open_err : open_out;
      std::string &text = k == 0 ? result.err : result.out;
      while (open) {
        ssize_t n = read(pf[k].fd, buf, sizeof buf);
        if (n > 0) {
          text.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n == 0)
          open = false;
        // A read that fails, normally because the pipe is empty for now, leaves the stream open
        // for the next round.
        break;
      }
    }
    if ((open_err || open_out) && now_seconds() > deadline) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
  }
  close(p[0]);
  close(q[0]);
  int status = 0;
  // Reaps a killed child too; a timeout then normally shows as timed_out with signal SIGKILL.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// argv points into texts, so texts is filled first and must not change afterwards. Two arguments
// give argc 2 and three argv entries, the last null.
ChildArgv::ChildArgv(std::vector<std::string> args) : texts(std::move(args)) {
  for (auto &t : texts)
    argv.push_back(t.data());
  argc = static_cast<int>(texts.size());
  argv.push_back(nullptr);
}
