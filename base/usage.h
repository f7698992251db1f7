// The usage listing both hosts print: every option of the table, with two
// dashes and "<arg>" where it takes one, wrapped by fixed column rules.
#pragma once

#include <X11/Xresource.h>
#include <string>
#include <vector>

// Where the usage listing's column counter starts, and where it wraps.
constexpr int HOST_USAGE_FIRST_COLUMN = 18;
constexpr int HOST_USAGE_WRAP_COLUMN = 78;

// "Options include: --root, ... .\n", wrapped by the column rules. An
// option that takes its value as the next argument (or a resource line,
// as -xrm does) shows "<arg>".
std::string host_option_listing(const XrmOptionDescRec *options, int count);

// The options of the table that arg is a proper prefix of, sorted and
// without repeats. Both hosts take a unique prefix for the option, so two or more
// mean arg was ambiguous. A lone sign abbreviates nothing.
std::vector<std::string> host_option_prefix_matches(
    const char *arg, const XrmOptionDescRec *options, int count);

// "PROGNAME: ARG is ambiguous: -a, -b\n" for two or more candidates, else
// empty. Here and below ARG is printed as host_message_text shows it.
std::string host_ambiguity_line(const char *arg,
                                const std::vector<std::string> &candidates);

// Whether the argument is "-help" or "--help".
bool host_help_request(const char *arg);

// What follows the title line and the address in the usage text: unless
// argv1 asks for help, "Unrecognised option: ARGV1" and, when two or more
// options begin with it, the ambiguity line; then the listing.
std::string host_usage_body(const char *argv1,
                            const std::vector<std::string> &candidates,
                            const XrmOptionDescRec *options, int count);
