// engine's messages print a user's text as given.
#include "base/message_text.h"

std::string host_message_text(const char *text) { return text ? text : ""; }
