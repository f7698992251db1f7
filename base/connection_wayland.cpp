// The end of the program when the compositor goes away, wherever the
// failed connection is noticed first: the host's dispatch or the swap.
#include "base/host.h"
#include "base/host_wayland.h"

#include <cstdio>
#include <cstdlib>

void host_wayland_connection_lost() {
  fprintf(stderr, "%s: lost the connection to the Wayland compositor\n",
          progname);
  exit(1);
}
