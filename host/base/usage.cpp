// The usage listing, shared by the hosts.
#include "host/base/usage.h"

#include <cstring>

// Builds the usage text in one pass while a running column count, not the text's real width,
// decides the line breaks.
std::string host_option_listing(const XrmOptionDescRec *options, int count) {
  std::string out = "Options include: ";
  int column = HOST_USAGE_FIRST_COLUMN;
  for (int k = 0; k < count; k++) {
    int len = static_cast<int>(strlen(options[k].option));
    bool arg = options[k].argKind == XrmoptionSepArg ||
               options[k].argKind == XrmoptionResArg;
    column += len + (arg ? 8 : 2);
    if (column >= HOST_USAGE_WRAP_COLUMN) {
      out += "\n\t\t ";
      // An option of six characters that takes an argument restarts the count at 6 + 26 = 32.
      column = len + (arg ? 26 : 20);
    }
    out += '-';
    out += options[k].option;
    if (arg)
      out += " <arg>";
    if (k + 1 < count)
      out += ", ";
  }
  out += ".\n";
  return out;
}
