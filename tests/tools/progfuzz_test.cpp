// The whole-program fuzzer's own logic: which runs are findings, the
// command lines it prints for a finding, and the options it reads from a
// program's -help.
#include "tools/progfuzz/cases.h"
#include "tools/progfuzz/common.h"
#include "tools/progfuzz/report.h"
#include "tools/progfuzz/verdict.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

using namespace progfuzz;

namespace {

// Wait statuses as waitpid gives them.
int exited_with(int code) { return code << 8; }
// The signal number sits in the low bits and an exit code one byte higher, so SIGTERM (15) is
// status 15 while exit code 1 is status 256, and the two cannot be confused.
int killed_by(int sig) { return sig; }

// Each row hands judge() the facts of a run, its stderr and the rules in force, and names the kind
// of finding expected; an empty kind means the run is no finding.
TEST(ProgfuzzVerdict, RunsAreJudgedByWhatEndedThem) {
  struct Case {
    const char *name;
    RunFacts run;
    const char *err;
    Rules rules;
    const char *kind;
    const char *detail; // a part of it; "" for any
  };
  // The other facts are mostly copies of an earlier one with a field or two changed. A copy takes
  // the values held at that moment, so a field must be set before the copies that rely on it are
  // made.
  RunFacts quit_ok;
  quit_ok.exited = quit_ok.quit_sent = quit_ok.showed = true;
  RunFacts ok_status_1 = quit_ok, ok_status_255 = quit_ok;
  ok_status_1.status = exited_with(1);
  ok_status_255.status = exited_with(255);
  RunFacts hung_after_quit = quit_ok;
  hung_after_quit.exited = false;
  // The program did exit here, but by the SIGTERM sent because it was stuck, so the run still has
  // to count as a hang.
  RunFacts stuck;
  stuck.exited = stuck.stuck = stuck.signalled_by_us = true;
  stuck.status = killed_by(SIGTERM);
  RunFacts stuck_and_hung = stuck;
  stuck_and_hung.exited = false;
  // This carries the same status as stuck but without the stuck flag, so the signal is the
  // expected end of the run and no finding.
  RunFacts ended_by_our_term;
  ended_by_our_term.exited = ended_by_our_term.signalled_by_us = true;
  ended_by_our_term.quit_sent = true;
  ended_by_our_term.status = killed_by(SIGTERM);
  // The status is again SIGTERM, but signalled_by_us is left unset, which turns the same death
  // into a finding.
  RunFacts term_not_ours = quit_ok;
  term_not_ours.status = killed_by(SIGTERM);
  // signalled_by_us stays set in this copy: having sent SIGTERM excuses a death by that signal,
  // not one by SIGABRT.
  RunFacts aborted = ended_by_our_term;
  aborted.status = killed_by(SIGABRT);
  RunFacts status_2 = quit_ok;
  status_2.status = exited_with(2);
  RunFacts server_died = ok_status_1;
  server_died.server_ok = false;
  // The rows below rely on the defaults: untouched facts stand for a live X server but for a
  // compositor that is not known to be alive, so this flag has to be set by hand.
  RunFacts compositor_alive = ok_status_1;
  compositor_alive.compositor_ok = true;

  Rules x, x_bad_window, x_errors_allowed, wayland;
  x_bad_window.maybe_bad_window = true;
  x_errors_allowed.allow_x_errors = true;
  wayland.wayland = true;
  const char *x_error = "engine: X error\nFailed request: X_CreateWindow\n";

  // Status 255 shows how the rules decide. With the X error text it passes under x_bad_window and
  // x_errors_allowed but is an x-error under plain x; with empty stderr it passes under x and is a
  // status finding under wayland.
  const Case cases[] = {
      {"quit and gone", quit_ok, "", x, "", ""},
      {"status 1 after its one line", ok_status_1, "engine: bad\n", x, "", ""},
      {"255 after an X error a stale id may cause", ok_status_255, x_error,
       x_bad_window, "", ""},
      {"255 after an X error, allowed", ok_status_255, x_error,
       x_errors_allowed, "", ""},
      {"255 after an X error of its own", ok_status_255, x_error, x,
       "x-error", "Failed request: X_CreateWindow"},
      {"255 with no X error", ok_status_255, "", x, "", ""},
      {"255 from a Wayland program", ok_status_255, "", wayland, "status",
       "exit status 255"},
      {"no exit after the quit", hung_after_quit, "", x, "hang",
       "after the quit"},
      {"never shown", stuck, "", x, "hang", "neither exited nor showed"},
      {"never shown, and no exit after SIGTERM", stuck_and_hung, "", x,
       "hang", "after SIGTERM"},
      {"our SIGTERM ends a Wayland run", ended_by_our_term, "", wayland, "",
       ""},
      {"a SIGTERM we did not send", term_not_ours, "", x, "signal",
       "killed by SIGTERM"},
      {"an abort while we stop it", aborted, "", wayland, "signal",
       "killed by SIGABRT"},
      {"a sanitizer report with status 1", ok_status_1,
       "x\n==1==ERROR: AddressSanitizer: heap-use-after-free\nmore\n", x,
       "sanitizer", "ERROR: AddressSanitizer: heap-use-after-free"},
      {"an undefined-behaviour report", quit_ok,
       "a.cpp:3:5: runtime error: signed integer overflow\n", x, "sanitizer",
       "runtime error: signed integer overflow"},
      {"status 2", status_2, "", x, "status", "exit status 2"},
      {"the server died", server_died, "engine: lost the connection\n", x,
       "server", ""},
      {"a lost connection to a live server", ok_status_1,
       "engine: lost the connection to the X server\n", x, "lost-x", ""},
      {"a lost connection to a live compositor", compositor_alive,
       "engine-wayland: lost the connection\n", wayland, "lost-wayland", ""},
      {"a lost connection to a dead compositor", ok_status_1,
       "engine-wayland: lost the connection\n", wayland, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Verdict v = judge(c.run, c.err, c.rules);
    EXPECT_EQ(v.kind, c.kind);
    // An empty c.detail is found at position 0 of any string, so such rows check the kind alone.
    EXPECT_NE(v.detail.find(c.detail), std::string::npos) << v.detail;
  }
}

// What bash makes of a word: the bytes it hands a program.
std::string through_bash(const std::string &word) {
  // popen passes the command to sh, so the whole printf command is quoted once more to arrive at
  // bash as one argument; bash then undoes the quoting under test. With the word as an argument of
  // %s, a word such as "%s%s%n" is printed as it is instead of being read as a format.
  std::string cmd = "bash -c " + quote("printf %s " + word);
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return "<no bash>";
  std::string out;
  char buf[4096];
  size_t n;
  // Appending by count keeps every byte, newlines and unprintables included. Reading runs to the
  // end of the output before pclose waits for the shell.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

// A finding's command line must run exactly the words the program got.
TEST(ProgfuzzReport, QuotedWordsReachTheProgramUnchanged) {
  // The literal "\xe9" "abc" is in two pieces because a, b and c are hex digits and would
  // otherwise be taken into the escape.
  const std::string words[] = {
      "plain-0x21",       "",
      " ",                "a b",
      "it's",             "'",
      "\\",               "$HOME",
      "`id`",             "*titleFont: serif 18",
      "a\nb",             "\t",
      "caf\xe9",          "\xff\xfe",
      "\xc3\xa9t\xc3\xa9", "x\x01y\x7f",
      "%s%s%n",           "\\'\\x41'",
      "\xe9" "abc",       "!event",
      // a backslash and a quote among unprintables, in bash's $'...' form
      "\xe9\\x41\\n'",
  };
  for (const std::string &w : words) {
    SCOPED_TRACE(w);
    EXPECT_EQ(through_bash(quote(w)), w) << quote(w);
  }
}

// The list wraps over several lines and ends in a full stop, so the parser has to cope with ", \n"
// between options and with "<arg>." after the last one.
const char *ENGINE_HELP =
    "Engine: from the Nocturne 6.09 distribution (22-Dec-2026)\n\n"
    "\thttps://nocturne.invalid/\n\n"
    "Options include: --root, --window, --mono, --install, --noinstall, \n"
    "\t\t --visual <arg>, --window-id <arg>, --fps, --no-fps, --pair, \n"
    "\t\t --engine <arg>, --move, --no-move, --spin, --no-spin, --titles, \n"
    "\t\t --no-titles, --delay <arg>.\n";

TEST(ProgfuzzCases, HelpOptionsAreReadWithTheirArguments) {
  std::vector<Option> options;
  ASSERT_TRUE(parse_help_options(ENGINE_HELP, &options));
  std::string names;
  // Joining everything into one string checks names, order, number and arguments in a single
  // comparison; "=" marks an option that takes an argument.
  for (const Option &o : options)
    names += " " + o.name + (o.has_arg ? "=" : "");
  EXPECT_EQ(names, " root window mono install noinstall visual= window-id= "
                   "fps no-fps pair engine= move no-move spin no-spin titles "
                   "no-titles delay=");
  for (const Option &o : options) {
    SCOPED_TRACE(o.name);
    // The help text says just "<arg>" for all four options with an argument, so their kind has to
    // come from the name.
    Kind want = o.name == "visual"      ? K_VISUAL
                : o.name == "window-id" ? K_WINDOW
                : o.name == "engine"    ? K_ENGINE
                : o.name == "delay"     ? K_INT
                                        : K_NONE;
    EXPECT_EQ(o.kind, want);
  }
  std::vector<Option> none;
  // Text without an option list must be refused and leave the vector empty.
  EXPECT_FALSE(parse_help_options("usage: engine [options]\n", &none));
  EXPECT_TRUE(none.empty());
}

// The ids a case names are known only when it runs; no placeholder may
// reach the program, and a case is the same every time it is made.
TEST(ProgfuzzCases, CasesAreRepeatableAndTheirIdsResolved) {
  // program_options is shared and outlives this test, so it is emptied first, then filled before
  // any case is made.
  program_options.clear();
  ASSERT_TRUE(parse_help_options(ENGINE_HELP, &program_options));
  Ids ids;
  ids.window = 0x400001;
  ids.root = 0x3a1;
  ids.visuals = {0x21, 0x22, 0x23};
  long foreign = 0, visual_ids = 0;
  for (long k = 0; k < 3000; k++) {
    // Making the case twice in a row with the same seed and index would expose any random state
    // carried from one call to the next.
    Case a = make_case(11, k), b = make_case(11, k);
    ASSERT_EQ(a.args, b.args) << k;
    ASSERT_EQ(a.env_value, b.env_value) << k;
    ASSERT_EQ(a.argv0, b.argv0) << k;
    // The environment value and the arguments are joined so that one resolve and one search cover
    // both.
    std::string words = a.env_value;
    for (const std::string &arg : a.args)
      words += " " + arg;
    std::string resolved = resolve(words, ids);
    // The byte \001 opens a placeholder, so none may be left once the ids are filled in.
    ASSERT_EQ(resolved.find('\001'), std::string::npos) << k << ": " << words;
    ASSERT_EQ(resolved.find("<visual"), std::string::npos) << k;
    if (a.foreign) {
      foreign++;
      // A case may write the window id in hex or in decimal: 0x400001 is 4194305.
      EXPECT_TRUE(resolved.find("0x400001") != std::string::npos ||
                  resolved.find("4194305") != std::string::npos)
          << k << ": " << resolved;
    }
    // The mark is looked for in the unresolved words, since resolving removes it.
    if (words.find("\001V") != std::string::npos) {
      visual_ids++;
      EXPECT_TRUE(resolved.find("0x21") != std::string::npos ||
                  resolved.find("0x22") != std::string::npos ||
                  resolved.find("0x23") != std::string::npos)
          << k << ": " << resolved;
      // Printed before the case runs, a visual is named by its index.
      EXPECT_NE(resolve(words, Ids{}).find("<visual "), std::string::npos);
    }
  }
  // The seed's cases name windows and visuals of ours often enough for
  // the checks above to mean something.
  EXPECT_GT(foreign, 100);
  EXPECT_GT(visual_ids, 50);
  // Each differing pair adds 1. At least 11 of the 20 must differ between the two seeds, which
  // leaves room for short cases that happen to coincide.
  int differ = 0;
  for (long k = 0; k < 20; k++)
    differ += make_case(11, k).args != make_case(12, k).args;
  EXPECT_GT(differ, 10);
}

} // namespace
