// What the fuzzer tells: a case as a shell command, the progfuzz command
// that runs it again, the reports of findings and the closing summary.
#pragma once

#include "tools/progfuzz/cases.h"
#include "tools/progfuzz/verdict.h"

#include <cstdint>
#include <string>
#include <vector>

namespace progfuzz {

// A word quoted for sh (bash's $'...' form when it holds unprintables).
std::string quote(const std::string &s);

// The case as a shell command (bash, for exec -a) on DISPLAY, with the
// ids resolved; ABBREVIATE shortens long words.
std::string command_text(const Case &c, const Ids &ids, const char *display,
                         bool abbreviate);

// What the command line cannot show: the window of ours it names ("" when
// it names none).
std::string foreign_text(const Case &c);

// The progfuzz command that runs the case again, with the settings that
// shape cases.
std::string repro_text(const Case &c);

// Writes OUT/findings/seed-S-case-K.txt: the verdict, the repro, the
// command and the program's stderr. Returns its path.
std::string write_finding_report(const Case &c, const Verdict &v,
                                 const std::string &command,
                                 const std::string &err);

// A finding as the driver prints it, on standard output.
void print_finding(long number, const std::string &kind,
                   const std::string &detail, const std::string &command);
void print_server_finding(long number);

// "kind=count" for each kind, in order, each after a blank.
std::string summary_text(std::vector<std::string> kinds);

} // namespace progfuzz
