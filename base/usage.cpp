// The usage listing, shared by the hosts.
#include "base/usage.h"

#include <algorithm>
#include <cstring>

#include "base/host.h"
#include "base/message_text.h"

// Builds the usage text as strings and prints nothing itself. host_usage_body joins the parts: for
// an argument that is not a help request it puts the complaint and any ambiguity line before the
// option listing. The candidates it receives have the form host_option_prefix_matches returns.
std::string host_option_listing(const XrmOptionDescRec *options, int count) {
  std::string out = "Options include: ";
  int column = HOST_USAGE_FIRST_COLUMN;
  for (int k = 0; k < count; k++) {
    int len = static_cast<int>(strlen(options[k].option));
    bool arg = options[k].argKind == XrmoptionSepArg ||
               options[k].argKind == XrmoptionResArg;
    // From column 70, a five-letter option without an argument reaches 77 and stays; from 71 it
    // reaches 78 and wraps. The counter then restarts at the first column plus this option's own
    // cost, here 18 + 5 + 2 = 25.
    column += len + (arg ? 8 : 2);
    if (column >= HOST_USAGE_WRAP_COLUMN) {
      out += "\n\t\t ";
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

std::vector<std::string> host_option_prefix_matches(
    const char *arg, const XrmOptionDescRec *options, int count) {
  std::vector<std::string> found;
  size_t len = strlen(arg);
  if (len < 2)
    return found;
  // The option must be longer than arg, so an exact match is not listed as a candidate.
  for (int k = 0; k < count; k++)
    if (strlen(options[k].option) > len &&
        strncmp(options[k].option, arg, len) == 0)
      found.emplace_back(options[k].option);
  // std::unique drops only adjacent repeats, so the sort has to come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::string host_ambiguity_line(const char *arg,
                                const std::vector<std::string> &candidates) {
  if (candidates.size() < 2)
    return "";
  std::string line = std::string(progname) + ": " +
                     host_message_text(arg) + " is ambiguous: ";
  for (size_t k = 0; k < candidates.size(); k++)
    line += (k ? ", " : "") + candidates[k];
  return line + "\n";
}

bool host_help_request(const char *arg) {
  return strcmp(arg, "-help") == 0 || strcmp(arg, "--help") == 0;
}

std::string host_usage_body(const char *argv1,
                            const std::vector<std::string> &candidates,
                            const XrmOptionDescRec *options, int count) {
  std::string out;
  // argv1 must not be null, since it goes straight to strcmp.
  if (!host_help_request(argv1)) {
    out += "Unrecognised option: ";
    out += host_message_text(argv1);
    out += '\n';
    out += host_ambiguity_line(argv1, candidates);
  }
  return out + host_option_listing(options, count);
}
