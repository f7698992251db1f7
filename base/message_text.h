// A user's text inside a message on standard error. engine-wayland shows
// its control characters escaped, so that a value never breaks its line or
// reaches the terminal as an escape sequence; engine prints it as given,
// as its messages always have.
#pragma once

#include <string>

// The text with C-like escapes: \n, \t, \r and \\ for those, \xHH for any
// other control character (C0, DEL, and C1 as its two UTF-8 bytes) and
// for every byte that is not part of valid UTF-8; the rest as it is. Null
// gives "".
std::string host_escaped_text(const char *text);

// The text as this host's messages print it: as given on X, escaped on
// Wayland (message_text_x11.cpp, message_text_wayland.cpp).
std::string host_message_text(const char *text);
