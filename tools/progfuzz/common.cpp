#include "tools/progfuzz/common.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace progfuzz {

Settings cfg;

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleep_seconds(double s) {
  if (s > 0)
    usleep(static_cast<useconds_t>(s * 1e6));
}

bool reap(pid_t pid, int *status, double until) {
  while (now() < until) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid)
      return true;
    sleep_seconds(0.02);
  }
  return false;
}

} // namespace progfuzz
