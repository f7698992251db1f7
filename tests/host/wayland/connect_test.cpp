// Where the environment says the compositor is, and the one line that says
// why it cannot be reached, without a compositor.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/wayland/connect.h"

namespace {

// Socket names that fill a socket address after "/tmp/", and one byte
// more; an absolute path far past it.
const std::string LONGEST(WAYLAND_SOCKET_PATH_LIMIT - 5, 'a');
// One byte past the limit once "/tmp/" is put in front: with the 107 bytes that the message test
// names, LONGEST is 102 letters and makes a path of 107, this one 108. It is built from LONGEST,
// so it must stay below it: constants in one file are initialised in order.
const std::string TOO_LONG = LONGEST + "a";
// Absolute, so that the length is the fault even with no runtime directory given: 121 bytes with
// the slash.
const std::string FAR_TOO_LONG = "/" + std::string(120, 'a');

} // namespace

// The three values go in as arguments, so the test neither reads nor changes its own environment.
TEST(WaylandConnect, TheEnvironmentNamesADescriptorOrAPath) {
  struct Case {
    // Null stands for a variable that is not set, "" for one set to nothing.
    const char *socket, *display, *runtime;
    WaylandConnectFault fault;
    int fd;           // -1: none
    std::string path; // empty: none
    // True only where the display was consulted and found unset or empty. A descriptor settles the
    // matter earlier, so the rows with a socket expect false even when the display is null.
    bool display_unset;
  };
  // A malformed socket value is a fault of its own and never falls back to the display: "abc"
  // beside a usable "wayland-1" and "/tmp" still gives no path. 2147483647 is the largest int; one
  // more must be refused, not wrapped. A path that is too long is still handed back, so that the
  // message can name it.
  const Case cases[] = {
      // The descriptor comes first, whatever the display says.
      {"3", "wayland-1", "/run/user/0", WAYLAND_CONNECT_OK, 3, "", false},
      {"0", nullptr, nullptr, WAYLAND_CONNECT_OK, 0, "", false},
      {"2147483647", nullptr, nullptr, WAYLAND_CONNECT_OK, 2147483647, "", false},
      {"2147483648", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, -1, "", false},
      {"abc", "wayland-1", "/tmp", WAYLAND_SOCKET_NOT_A_NUMBER, -1, "", false},
      {"-1", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, -1, "", false},
      {"+3", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, -1, "", false},
      {" 3", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, -1, "", false},
      {"3 ", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, -1, "", false},
      {"0x3", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, -1, "", false},
      // Empty is unset.
      {"", "wayland-1", "/run/user/0", WAYLAND_CONNECT_OK, -1,
       "/run/user/0/wayland-1", false},
      {nullptr, nullptr, "/tmp", WAYLAND_CONNECT_OK, -1, "/tmp/wayland-0", true},
      {nullptr, "", "/tmp", WAYLAND_CONNECT_OK, -1, "/tmp/wayland-0", true},
      // An absolute name needs no runtime directory; a relative one does.
      {nullptr, "/srv/sock", nullptr, WAYLAND_CONNECT_OK, -1, "/srv/sock", false},
      {nullptr, "/srv/sock", "/tmp", WAYLAND_CONNECT_OK, -1, "/srv/sock", false},
      {nullptr, "wayland-1", nullptr, WAYLAND_NO_RUNTIME_DIR, -1, "", false},
      {nullptr, "wayland-1", "", WAYLAND_NO_RUNTIME_DIR, -1, "", false},
      {nullptr, nullptr, nullptr, WAYLAND_NO_RUNTIME_DIR, -1, "", true},
      // What a socket address holds, and a byte more.
      {nullptr, LONGEST.c_str(), "/tmp", WAYLAND_CONNECT_OK, -1,
       "/tmp/" + LONGEST, false},
      {nullptr, TOO_LONG.c_str(), "/tmp", WAYLAND_PATH_TOO_LONG, -1,
       "/tmp/" + TOO_LONG, false},
  };
  for (const Case &c : cases) {
    std::string shown = std::string(c.socket ? c.socket : "(unset)") + " " +
                        (c.display ? c.display : "(unset)") + " " +
                        (c.runtime ? c.runtime : "(unset)");
    WaylandEndpoint e = wayland_endpoint(c.socket, c.display, c.runtime);
    EXPECT_EQ(e.fault, c.fault) << shown;
    // Worked out from the input, not from a column: a value such as "abc" counts as inherited too,
    // though its fd is -1. The null check has to come before the look at the first character.
    EXPECT_EQ(e.inherited, c.socket && *c.socket) << shown;
    EXPECT_EQ(e.fd, c.fd) << shown;
    EXPECT_EQ(e.path, c.path) << shown;
    EXPECT_EQ(e.display_unset, c.display_unset) << shown;
  }
}

// Nothing is connected here: fault and error come from the table, so descriptor 7 need not be open
// nor /tmp/nope absent.
TEST(WaylandConnect, TheLineNamesTheVariableOrThePathTried) {
  const std::string head = "engine-wayland: cannot connect to the Wayland compositor";
  struct Case {
    const char *socket, *display, *runtime;
    WaylandConnectFault fault; // as found when trying
    // An errno value, 0 in the rows whose line carries no system text. The expected lines call
    // strerror too, so they hold whatever the C library's wording.
    int error;
    std::string line; // after the head
  };
  // With no runtime directory there is no path to show, so the line gives the display's name
  // instead, or the default wayland-0.
  const Case cases[] = {
      {"abc", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, 0,
       ": WAYLAND_SOCKET=abc is not a descriptor number"},
      {"7", "wayland-1", "/tmp", WAYLAND_SOCKET_NOT_OPEN, 0,
       ": WAYLAND_SOCKET=7 is not an open descriptor"},
      {"0", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_SOCKET, 0,
       ": WAYLAND_SOCKET=0 is not a socket"},
      {"5", nullptr, nullptr, WAYLAND_CONNECT_FAILED, ENOMEM,
       std::string(" through WAYLAND_SOCKET=5: ") + strerror(ENOMEM)},
      {nullptr, "nope", "/tmp", WAYLAND_CONNECT_FAILED, ENOENT,
       std::string(" at /tmp/nope: ") + strerror(ENOENT)},
      {nullptr, nullptr, "/run/user/0", WAYLAND_CONNECT_FAILED, ECONNREFUSED,
       std::string(" at /run/user/0/wayland-0 (WAYLAND_DISPLAY is not set): ") +
           strerror(ECONNREFUSED)},
      {nullptr, "/srv/sock", nullptr, WAYLAND_CONNECT_FAILED, EACCES,
       std::string(" at /srv/sock: ") + strerror(EACCES)},
      {nullptr, "nope", nullptr, WAYLAND_NO_RUNTIME_DIR, 0,
       " nope: XDG_RUNTIME_DIR is not set"},
      {nullptr, nullptr, nullptr, WAYLAND_NO_RUNTIME_DIR, 0,
       " wayland-0 (WAYLAND_DISPLAY is not set): XDG_RUNTIME_DIR is not set"},
      {nullptr, FAR_TOO_LONG.c_str(), nullptr, WAYLAND_PATH_TOO_LONG, 0,
       " at " + FAR_TOO_LONG + ": a socket's path has at most 107 bytes"},
      // What the user typed, shown escaped.
      {"\x1b[2J", nullptr, nullptr, WAYLAND_SOCKET_NOT_A_NUMBER, 0,
       ": WAYLAND_SOCKET=\\x1b[2J is not a descriptor number"},
      {nullptr, "a\nb", "/tmp\t", WAYLAND_CONNECT_FAILED, ENOENT,
       std::string(" at /tmp\\t/a\\nb: ") + strerror(ENOENT)},
      {nullptr, "a\nb", nullptr, WAYLAND_NO_RUNTIME_DIR, 0,
       " a\\nb: XDG_RUNTIME_DIR is not set"},
  };
  for (const Case &c : cases) {
    WaylandEndpoint e = wayland_endpoint(c.socket, c.display, c.runtime);
    // The row's fault is passed, not e.fault: for "7" the endpoint alone is in order, and only an
    // attempt to use it could find the descriptor closed.
    std::string line =
        wayland_connect_message("engine-wayland", e, c.fault, c.error);
    // The whole line is compared, so its only raw newline is the last one; one within a name must
    // come out as \n in two characters.
    EXPECT_EQ(line, head + c.line + "\n");
  }
}
