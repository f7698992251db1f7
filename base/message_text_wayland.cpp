// engine-wayland's messages print a user's text escaped.
#include "base/message_text.h"

std::string host_message_text(const char *text) {
  return host_escaped_text(text);
}
