// Child processes for tests: fork, exec with a given environment, collect
// stdout and stderr while waiting, and never wait for ever.
#include "tests/support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

double now_seconds() {
  // The monotonic clock keeps deadlines right when the wall clock is set.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// An inherited variable that o.env also sets is dropped first, so its name does not appear twice.
// The unset list touches inherited entries only: a name in both lists still reaches the child with
// the value from o.env.
std::vector<std::string> child_environment(const RunOptions &o) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (auto &u : o.unset)
      drop |= (u == name);
    for (auto &a : o.env)
      drop |= (a.substr(0, a.find('=')) == name);
    if (!drop)
      env.push_back(entry);
  }
  for (auto &a : o.env)
    env.push_back(a);
  return env;
}

// Reads what is available from fd into text; false at end of file.
bool drain(int fd, std::string *text) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    text->append(buf, static_cast<size_t>(n));
    return true;
  }
  // An interrupted or empty non-blocking read means the pipe is still open; a read of 0 bytes is
  // the end of file.
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

} // namespace

// A true result means only that the fork succeeded. If the exec fails, that shows later as exit
// status 127.
bool start_program(RunningProgram *r, const RunOptions &o) {
  int errp[2], outp[2];
  if (pipe(errp) != 0)
    return false;
  if (pipe(outp) != 0) {
    close(errp[0]);
    close(errp[1]);
    return false;
  }
  std::string path = o.program.empty() ? NOCTURNE_PROGRAM : o.program;
  std::vector<std::string> args;
  args.push_back(o.argv0.empty() ? path : o.argv0);
  for (auto &a : o.args)
    args.push_back(a);
  std::vector<std::string> env = child_environment(o);

  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    int err = errp[1];
    // With err_file set, standard error goes to that file and r->err stays empty; if the file
    // cannot be opened, the pipe is used after all.
    if (!o.err_file.empty())
      err = open(o.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err >= 0 ? err : errp[1], 2);
    dup2(outp[1], 1);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
      dup2(devnull, 0);
    // The pipe ends already stand at 1 and 2, so the originals go, along with other descriptors
    // inherited below 256.
    for (int fd = 3; fd < 256; fd++)
      if (fd != o.keep_fd)
        close(fd);
    // Clears close-on-exec, without which the kept descriptor would vanish at execve.
    if (o.keep_fd >= 0)
      fcntl(o.keep_fd, F_SETFD, 0);
    std::vector<char *> argv, envp;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(path.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed a second time.
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(errp[1]);
  close(outp[1]);
  // Non-blocking reads let the final drain in wait_impl end even when a surviving grandchild still
  // holds the pipe's write end.
  fcntl(errp[0], F_SETFL, O_NONBLOCK);
  fcntl(outp[0], F_SETFL, O_NONBLOCK);
  r->pid = pid;
  r->err_fd = errp[0];
  r->out_fd = outp[0];
  return true;
}

namespace {

// Waits for the child; past the deadline it is sent SIGTERM (and given five
// more seconds) when term_first, otherwise SIGKILL at once.
RunResult wait_impl(RunningProgram *r, double timeout_seconds, bool term_first) {
  RunResult result;
  double deadline = now_seconds() + timeout_seconds;
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    // A closed pipe is -1 here, which poll ignores; with both closed, the call is just a 20 ms
    // sleep between checks on the child.
    pollfd p[2] = {{r->err_fd, POLLIN, 0}, {r->out_fd, POLLIN, 0}};
    poll(p, 2, 20);
    if (r->err_fd >= 0 && (p[0].revents & (POLLIN | POLLHUP)) &&
        !drain(r->err_fd, &r->err)) {
      close(r->err_fd);
      r->err_fd = -1;
    }
    if (r->out_fd >= 0 && (p[1].revents & (POLLIN | POLLHUP)) &&
        !drain(r->out_fd, &r->out)) {
      close(r->out_fd);
      r->out_fd = -1;
    }
    // Reading and reaping alternate, because a child that fills a pipe nobody reads would block
    // and never exit.
    if (waitpid(r->pid, &status, WNOHANG) == r->pid) {
      reaped = true;
      break;
    }
    if (now_seconds() > deadline) {
      if (term_first) {
        // Clearing the flag makes the next expiry kill. With a 60 s limit, SIGTERM goes out at
        // about 60 s and SIGKILL at about 65 s; a child that ends in between is not marked
        // timed_out.
        term_first = false;
        kill(r->pid, SIGTERM);
        deadline = now_seconds() + 5;
        continue;
      }
      result.timed_out = true;
      kill(r->pid, SIGKILL);
      // This wait may block, since SIGKILL cannot be caught; it also collects the status read
      // below.
      waitpid(r->pid, &status, 0);
      reaped = true;
    }
  }
  // Whatever is still in the pipes.
  for (int *fd : {&r->err_fd, &r->out_fd}) {
    if (*fd < 0)
      continue;
    std::string *text = (fd == &r->err_fd) ? &r->err : &r->out;
    char buf[4096];
    ssize_t n;
    // Collects what the child wrote between the last poll and its exit, up to end of file or an
    // empty pipe.
    while ((n = read(*fd, buf, sizeof buf)) > 0)
      text->append(buf, static_cast<size_t>(n));
    close(*fd);
    *fd = -1;
  }
  // The pid is reaped and may be reused, so stop_program must not signal it again.
  r->pid = -1;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.err = r->err;
  result.out = r->out;
  return result;
}

} // namespace

RunResult wait_program(RunningProgram *r, double timeout_seconds) {
  return wait_impl(r, timeout_seconds, false);
}

RunResult stop_program(RunningProgram *r, int sig, double timeout_seconds) {
  // kill with pid -1 would signal every process the caller may signal, hence the test.
  if (r->pid > 0)
    kill(r->pid, sig);
  return wait_program(r, timeout_seconds);
}

RunResult run_program(const RunOptions &o) {
  RunningProgram r;
  if (!start_program(&r, o)) {
    RunResult failed;
    failed.err = "could not start the program";
    return failed;
  }
  return wait_impl(&r, o.timeout_seconds, o.stop_at_timeout);
}

std::string without_mesa_noise(const std::string &text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.find("XDG_RUNTIME_DIR") != std::string::npos ||
        line.rfind("libEGL warning: ", 0) == 0)
      continue;
    out += line;
    out += '\n';
  }
  // getline hides whether the last line ended in a newline, and the loop adds one regardless; it
  // is taken off again when the input had none.
  if (!text.empty() && text.back() != '\n' && !out.empty())
    out.pop_back();
  return out;
}
