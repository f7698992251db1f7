#include "tools/progfuzz/verdict.h"

#include <sys/wait.h>

#include <cstring>

namespace progfuzz {

namespace {

const char *signal_name(int sig) {
  const char *s = sigabbrev_np(sig);
  return s ? s : "?";
}

} // namespace

// The order matters: a hang hides whatever the kill brought, a signal
// whatever the dying program printed, and a dead server any complaint
// about the connection.
Verdict judge(const RunFacts &run, const std::string &err, const Rules &rules) {
  Verdict out;
  int status = run.status;
  if (!run.exited) {
    out.kind = "hang";
    out.detail = run.quit_sent ? "no exit within the bound after the quit"
                               : "no exit within the bound after SIGTERM";
  } else if (run.stuck) {
    // Every way to a window selects input long before the start bound.
    out.kind = "hang";
    out.detail = "neither exited nor showed itself within the start bound";
  } else if (WIFSIGNALED(status) &&
             !(run.signalled_by_us && WTERMSIG(status) == SIGTERM)) {
    out.kind = "signal";
    out.detail = std::string("killed by SIG") + signal_name(WTERMSIG(status));
  } else if (err.find("Sanitizer") != std::string::npos ||
             err.find("runtime error:") != std::string::npos) {
    out.kind = "sanitizer";
    size_t at = err.find("ERROR: ");
    if (at == std::string::npos)
      at = err.find("runtime error:");
    out.detail = err.substr(at, err.find('\n', at) - at);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
             WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 255) {
    out.kind = "status";
    out.detail = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (!run.server_ok) {
    out.kind = "server";
    out.detail = "the X server died during the case";
  } else if (rules.wayland &&
             err.find("lost the connection") != std::string::npos &&
             run.compositor_ok) {
    out.kind = "lost-wayland";
    out.detail = "reported a lost connection to a live compositor";
  } else if (rules.wayland && WIFEXITED(status) && WEXITSTATUS(status) == 255) {
    out.kind = "status";
    out.detail = "exit status 255";
  } else if (!rules.wayland &&
             err.find("lost the connection") != std::string::npos) {
    out.kind = "lost-x";
    out.detail = "reported a lost connection to a live server";
  } else if (!rules.allow_x_errors && WIFEXITED(status) &&
             WEXITSTATUS(status) == 255 && !rules.maybe_bad_window &&
             err.find("X error") != std::string::npos) {
    out.kind = "x-error";
    size_t at = err.find("Failed request:");
    out.detail = at == std::string::npos
                     ? "X error"
                     : err.substr(at, err.find('\n', at) - at);
  }
  return out;
}

} // namespace progfuzz
