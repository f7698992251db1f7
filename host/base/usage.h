// The usage listing both hosts print: every option of the table, with two
// dashes and "<arg>" where it takes one, wrapped by fixed column rules.
#pragma once

#include <X11/Xresource.h>
#include <string>

// Where the usage listing's column counter starts, and where it wraps.
constexpr int HOST_USAGE_FIRST_COLUMN = 18;
constexpr int HOST_USAGE_WRAP_COLUMN = 78;

// "Options include: --root, ... .\n", wrapped by the column rules. An
// option that takes its value as the next argument (or a resource line,
// as -xrm does) shows "<arg>".
std::string host_option_listing(const XrmOptionDescRec *options, int count);
