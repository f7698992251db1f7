// The program: start-up (host/x11/startup.cpp), then the output window and the
// frame loop (host/x11/window.cpp, host/x11/loop.cpp) until an orderly quit.
#include "base/host.h"
#include "host/x11/startup.h"

int main(int argc, char **argv) {
  HostStart start = host_start(nocturne_function_table, argc, argv);
  return host_run(start.app, start.toplevel, start.dont_clear_root);
}
