// The program: start-up (host/startup.cpp), then the output window and the
// frame loop (host/window.cpp, host/loop.cpp) until an orderly quit.
#include "host/host.h"
#include "host/startup.h"

int main(int argc, char **argv) {
  HostStart start = host_start(nocturne_function_table, argc, argv);
  return host_run(start.app, start.toplevel, start.dont_clear_root);
}
