// The compositor's socket, as the environment names it.
#include "host/wayland/connect.h"

#include "base/host.h"
#include "base/message_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

// Works out from three environment values where the compositor listens, connects there and hands
// the descriptor to libwayland. wayland_endpoint only handles strings and records a fault;
// wayland_connect_or_exit makes the system calls, each only while no fault is set, and prints the
// text of wayland_connect_message before it exits. The assertion ties the path limit to the size
// of sun_path less its ending null, which the copy in connect_path relies on.
static_assert(sizeof(sockaddr_un::sun_path) == WAYLAND_SOCKET_PATH_LIMIT + 1);

namespace {

constexpr const char *DEFAULT_DISPLAY = "wayland-0";

// A variable set to the empty string counts as unset.
bool given(const char *value) { return value && *value; }

// Decimal digits alone, no sign or blank; false past INT_MAX.
bool parse_descriptor(const char *text, int *fd) {
  long long value = 0;
  for (const char *s = text; *s; s++) {
    if (*s < '0' || *s > '9')
      return false;
    value = value * 10 + (*s - '0');
    // Checking after each digit keeps value at or below INT_MAX before the next multiplication, so
    // it cannot overflow: 2147483648 is refused at its last digit.
    if (value > INT_MAX)
      return false;
  }
  *fd = static_cast<int>(value);
  // Empty text skips the loop and is refused here.
  return *text != 0;
}

// What is wrong with an inherited descriptor, if anything; marks it
// close-on-exec, since it belongs to this client alone.
WaylandConnectFault check_inherited(int fd) {
  // Reading the flags doubles as the test for an open descriptor, and keeps them for the update
  // below.
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0)
    return WAYLAND_SOCKET_NOT_OPEN;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
    return WAYLAND_SOCKET_NOT_A_SOCKET;
  fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return WAYLAND_CONNECT_OK;
}

// A connected socket at path, or -1 with errno set.
int connect_path(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // The copy includes the ending null. It fits because the caller connects only when
  // wayland_endpoint found no fault, and a path over the limit is one.
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int rc;
  do
    rc = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close() may overwrite errno, which the caller reports.
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

} // namespace

WaylandEndpoint wayland_endpoint(const char *wayland_socket,
                                 const char *wayland_display,
                                 const char *runtime_dir) {
  WaylandEndpoint e = {};
  e.fd = -1;
  e.fault = WAYLAND_CONNECT_OK;
  // An inherited socket wins over the display name. A malformed one is a fault and does not fall
  // back to WAYLAND_DISPLAY.
  if (given(wayland_socket)) {
    e.inherited = true;
    e.socket_text = wayland_socket;
    if (!parse_descriptor(wayland_socket, &e.fd)) {
      e.fd = -1;
      e.fault = WAYLAND_SOCKET_NOT_A_NUMBER;
    }
    return e;
  }
  e.display_unset = !given(wayland_display);
  e.display = e.display_unset ? DEFAULT_DISPLAY : wayland_display;
  // An absolute name is the path itself and needs no runtime directory. Otherwise "/run/user/1000"
  // and "wayland-0" give "/run/user/1000/wayland-0".
  if (e.display[0] == '/') {
    e.path = e.display;
  } else if (!given(runtime_dir)) {
    e.fault = WAYLAND_NO_RUNTIME_DIR;
    return e;
  } else {
    e.path = std::string(runtime_dir) + "/" + e.display;
  }
  // The path is kept despite the fault so that the message can show it.
  if (e.path.size() > WAYLAND_SOCKET_PATH_LIMIT)
    e.fault = WAYLAND_PATH_TOO_LONG;
  return e;
}

std::string wayland_connect_message(const char *progname,
                                    const WaylandEndpoint &e,
                                    WaylandConnectFault fault, int error) {
  std::string line = std::string(progname) +
                     ": cannot connect to the Wayland compositor";
  std::string socket = "WAYLAND_SOCKET=" + host_message_text(e.socket_text.c_str());
  std::string unset = e.display_unset ? " (WAYLAND_DISPLAY is not set)" : "";
  std::string at = " at " + host_message_text(e.path.c_str()) + unset;
  switch (fault) {
  case WAYLAND_SOCKET_NOT_A_NUMBER:
    line += ": " + socket + " is not a descriptor number";
    break;
  case WAYLAND_SOCKET_NOT_OPEN:
    line += ": " + socket + " is not an open descriptor";
    break;
  case WAYLAND_SOCKET_NOT_A_SOCKET:
    line += ": " + socket + " is not a socket";
    break;
  case WAYLAND_NO_RUNTIME_DIR:
    line += " " + host_message_text(e.display.c_str()) + unset +
            ": XDG_RUNTIME_DIR is not set";
    break;
  case WAYLAND_PATH_TOO_LONG:
    line += at + ": a socket's path has at most " +
            std::to_string(WAYLAND_SOCKET_PATH_LIMIT) + " bytes";
    break;
  case WAYLAND_CONNECT_OK:
  case WAYLAND_CONNECT_FAILED:
    // An error of 0 means that no system call left a reason, so strerror would have nothing useful
    // to say.
    line += (e.inherited ? " through " + socket : at) + ": " +
            (error ? strerror(error) : "libwayland refused it");
    break;
  }
  return line + "\n";
}

wl_display *wayland_connect_or_exit() {
  WaylandEndpoint e = wayland_endpoint(
      getenv("WAYLAND_SOCKET"), getenv("WAYLAND_DISPLAY"),
      getenv("XDG_RUNTIME_DIR"));
  WaylandConnectFault fault = e.fault;
  int error = 0;
  int fd = -1;
  if (fault == WAYLAND_CONNECT_OK && e.inherited) {
    fault = check_inherited(e.fd);
    // Set even when the check failed, but used below only if fault is still WAYLAND_CONNECT_OK.
    fd = e.fd;
    // Meant for this process alone, as other clients take it.
    unsetenv("WAYLAND_SOCKET");
  } else if (fault == WAYLAND_CONNECT_OK) {
    fd = connect_path(e.path);
    if (fd < 0) {
      fault = WAYLAND_CONNECT_FAILED;
      // Saved at once, before later calls can change errno.
      error = errno;
    }
  }
  wl_display *display = nullptr;
  if (fault == WAYLAND_CONNECT_OK) {
    // The library takes the descriptor, and closes it on failure.
    display = wl_display_connect_to_fd(fd);
    if (!display) {
      fault = WAYLAND_CONNECT_FAILED;
      error = errno;
    }
  }
  if (!display) {
    // Each path to a null display has set a fault, so the line names a cause.
    fputs(wayland_connect_message(progname, e, fault, error).c_str(), stderr);
    exit(1);
  }
  return display;
}
