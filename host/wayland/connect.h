// The connection to the compositor, and the one line that says why there
// is none. WAYLAND_SOCKET (a descriptor the parent connected) comes first;
// else WAYLAND_DISPLAY names the socket, in XDG_RUNTIME_DIR or as an
// absolute path, wayland-0 when unset. The program finds the socket itself
// and hands libwayland the descriptor: the library's own failures do not
// say which variable was wrong, and some of them add a second line.
//
// Reading the environment and wording the failure are pure, and tested
// without a compositor; wayland_connect_or_exit does the rest.
#pragma once

#include <string>

struct wl_display;

// The longest socket path a sockaddr_un holds, its terminator aside.
constexpr size_t WAYLAND_SOCKET_PATH_LIMIT = 107;

enum WaylandConnectFault {
  WAYLAND_CONNECT_OK,
  WAYLAND_SOCKET_NOT_A_NUMBER,
  WAYLAND_SOCKET_NOT_OPEN,
  WAYLAND_SOCKET_NOT_A_SOCKET,
  WAYLAND_NO_RUNTIME_DIR,
  WAYLAND_PATH_TOO_LONG,
  WAYLAND_CONNECT_FAILED, // the system said no: the error says why
};

// Where the environment says the compositor is.
struct WaylandEndpoint {
  bool inherited;            // WAYLAND_SOCKET given: fd, else path
  int fd;                    // its number, when it is one
  std::string socket_text;   // WAYLAND_SOCKET as given
  std::string display;       // the socket's name
  bool display_unset;        // WAYLAND_DISPLAY unset or empty: wayland-0
  std::string path;          // the socket's path, when there is one
  WaylandConnectFault fault; // what is wrong before anything is tried
};

// --- pure ---

// From the three variables' values (null when unset; empty counts as
// unset). A descriptor number is decimal digits alone, at most INT_MAX.
WaylandEndpoint wayland_endpoint(const char *wayland_socket,
                                 const char *wayland_display,
                                 const char *runtime_dir);

// "PROGNAME: cannot connect to the Wayland compositor...\n", one line,
// naming the variable or the path tried; error is the errno of
// WAYLAND_CONNECT_FAILED.
std::string wayland_connect_message(const char *progname,
                                    const WaylandEndpoint &,
                                    WaylandConnectFault, int error);

// --- process ---

// The connected display; without one, the line above and status 1.
wl_display *wayland_connect_or_exit();
