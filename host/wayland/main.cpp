// engine-wayland: start-up (host/wayland/startup.cpp), then the surfaces
// and the frame loop (host/wayland/client.cpp) until an orderly quit.
#include "base/host.h"
#include "host/wayland/client.h"
#include "host/wayland/startup.h"

int main(int argc, char **argv) {
  WaylandSettings settings = wayland_start(nocturne_function_table, argc, argv);
  return wayland_run(settings);
}
