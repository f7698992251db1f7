// Allocation failures end the program through one message.
#include "base/alloc.h"

#include "base/host.h"

#include <cstdio>
#include <cstdlib>

void host_out_of_memory() {
  fprintf(stderr, "%s: out of memory\n", progname);
  exit(1);
}

void *host_calloc(size_t count, size_t size) {
  void *p = calloc(count, size);
  if (!p)
    host_out_of_memory();
  return p;
}
