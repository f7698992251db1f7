// Starts a command with the wall-clock time of its launch in BENCH_T0_NS,
// so that the probe inside it can tell the time from exec to the first
// frame swapped, dynamic loading included.
//
//   bench_launch COMMAND [ARGS...]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_launch COMMAND [ARGS...]\n");
    return 2;
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  char t0[32];
  snprintf(t0, sizeof t0, "%lld",
           static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  setenv("BENCH_T0_NS", t0, 1);
  execvp(argv[1], argv + 1);
  perror("bench_launch: exec");
  return 127;
}
