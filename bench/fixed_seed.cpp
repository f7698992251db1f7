// Preloaded into the program for runs that must repeat exactly: the wall
// clock stands still and the process id is fixed, so that the random
// generator, which seeds from both, gives the same sequence every time.
// The program's motion is counted in frames, not time, so two such runs
// issue the same GL calls frame for frame.
#include <sys/time.h>
#include <unistd.h>

extern "C" int gettimeofday(struct timeval *tv, void *) {
  tv->tv_sec = 1700000000;
  tv->tv_usec = 123456;
  return 0;
}

extern "C" pid_t getpid() { return 4242; }
