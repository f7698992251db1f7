// Whole-program fuzzer: runs the real program with random command lines,
// resources, program names and environments on private X servers and
// flags every run that ends badly.
//
//   progfuzz --program PATH [--seed S] [--cases N | --time SECONDS]
//            [--first K] [--case K] [-j WORKERS] [--out DIR]
//            [--max-geometry PX] [--max-font-size PT]
//            [--avoid fps-font,full-colormap] [--allow-x-errors]
//            [--start-bound S] [--quit-bound S] [--run-seconds S]
//            [--print] [--verbose] [--wayland]
//
// A case is made from the seed and its number alone, so "--seed S --case K"
// runs case K of seed S again. Each worker owns one Xvfb (two screens, 24
// and 8 bit) and runs one case at a time on it; a dead server is started
// anew. A case runs the program until it has a window (or has selected
// input on the root or on a window it was given), lets it draw for about a
// second, sometimes pokes it as another client would (a resize, a key, a
// button, a client message), then quits it: q where it reads keys, a
// WM_DELETE_WINDOW where it only watches structure (the root). Findings:
//   signal     death by a signal we did not send (SIGABRT included)
//   status     an exit status other than 0, 1 and 255
//   sanitizer  an AddressSanitizer, LeakSanitizer or UBSan report on stderr
//   x-error    status 255 after an X error, though the case named no window
//              that might not exist (a setting brought the error on)
//   lost-x     "lost the connection" while our server is alive
//   hang       no exit within the quit bound after the quit, or no sign of
//              the program (a window, input selected) within the start bound
//   server     the X server died during the case, twice
// Each finding prints the seed, the case, the reproducing progfuzz command
// and the exact command line with its environment; a report with the
// program's stderr goes to OUT/findings/. Exit status: 0 no finding, 1
// findings, 2 usage or set-up failure.
//
// Windows larger than 4096 pixels on a side cost the GL driver gigabytes,
// so at most one such case runs at a time. --max-geometry and
// --max-font-size cap the sizes the generator makes, --avoid fps-font
// keeps the meter's font list parsable and --avoid full-colormap gives no
// window of ours a colormap without a free cell, for runs that must step
// round known faults; by default none of that applies. --allow-x-errors
// takes status 255 after an X error as an orderly end.
//
// --wayland runs a Wayland program (engine-wayland) instead: each worker
// also owns a headless weston, the case's command line and environment
// reach the program with WAYLAND_DISPLAY in place of DISPLAY, and a case
// that has not ended by itself after --run-seconds is ended with SIGTERM
// (weston has no seat to type q with). The Xvfb stays: the generator
// makes window and visual ids from it, which the program must refuse.
//
// The parts: common.h (settings, clock), cases.h (the generator),
// x11.h and wayland.h (the servers and how a run is driven on each),
// verdict.h (what is a finding), report.h (command lines, reports),
// run.h (one case), workers.h (the worker processes); this file reads the
// command line and hands cases to the workers.
#include "tools/progfuzz/cases.h"
#include "tools/progfuzz/common.h"
#include "tools/progfuzz/report.h"
#include "tools/progfuzz/workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

using namespace progfuzz;

namespace {

// The program's own options, as its usage text lists them. -help needs
// no display and prints on standard output.
bool read_program_options() {
  int fds[2];
  if (pipe(fds) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 2);
    unsetenv("DISPLAY");
    execl(cfg.program.c_str(), cfg.program.c_str(), "-help",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st;
  waitpid(pid, &st, 0);
  if (!parse_help_options(text, &program_options)) {
    fprintf(stderr, "progfuzz: %s -help lists no options:\n%s",
            cfg.program.c_str(), text.c_str());
    return false;
  }
  if (program_options.empty()) {
    fprintf(stderr, "progfuzz: no options in %s -help\n", cfg.program.c_str());
    return false;
  }
  return true;
}

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: progfuzz --program PATH [--seed S] [--cases N | --time "
          "SECONDS]\n"
          "                [--first K] [--case K] [-j WORKERS] [--out DIR]\n"
          "                [--max-geometry PX] [--max-font-size PT]\n"
          "                [--avoid fps-font,full-colormap]\n"
          "                [--allow-x-errors] [--start-bound S] [--quit-bound "
          "S]\n"
          "                [--run-seconds S] [--print] [--verbose] "
          "[--wayland]\n");
  exit(2);
}

void parse_args(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        usage();
      return argv[++i];
    };
    if (a == "--program")
      cfg.program = value();
    else if (a == "--seed")
      cfg.seed = strtoull(value().c_str(), nullptr, 0);
    else if (a == "--cases")
      cfg.cases = atol(value().c_str());
    else if (a == "--first")
      cfg.first = atol(value().c_str());
    else if (a == "--case")
      cfg.single = atol(value().c_str());
    else if (a == "--time")
      cfg.time_budget = atof(value().c_str());
    else if (a == "-j" || a == "--jobs")
      cfg.workers = atoi(value().c_str());
    else if (a.rfind("-j", 0) == 0 && a.size() > 2)
      cfg.workers = atoi(a.c_str() + 2);
    else if (a == "--out")
      cfg.out = value();
    else if (a == "--max-geometry")
      cfg.max_geometry = atol(value().c_str());
    else if (a == "--max-font-size")
      cfg.max_font_size = atol(value().c_str());
    else if (a == "--avoid") {
      std::string list = value() + ",";
      for (size_t at; (at = list.find(',')) != std::string::npos;
           list.erase(0, at + 1)) {
        std::string v = list.substr(0, at);
        if (v == "fps-font")
          cfg.avoid_fps_font = true;
        else if (v == "full-colormap")
          cfg.avoid_full_colormap = true;
        else if (!v.empty())
          usage();
      }
    } else if (a == "--allow-x-errors")
      cfg.allow_x_errors = true;
    else if (a == "--start-bound")
      cfg.start_bound = atof(value().c_str());
    else if (a == "--quit-bound")
      cfg.quit_bound = atof(value().c_str());
    else if (a == "--run-seconds")
      cfg.run_seconds = atof(value().c_str());
    else if (a == "--print")
      cfg.print_only = true;
    else if (a == "--verbose")
      cfg.verbose = true;
    else if (a == "--wayland")
      cfg.wayland = true;
    else
      usage();
  }
  if (cfg.program.empty() || cfg.workers < 1)
    usage();
  if (cfg.program.find('/') == std::string::npos)
    cfg.program = "./" + cfg.program;
  char *real = realpath(cfg.program.c_str(), nullptr);
  if (!real) {
    fprintf(stderr, "progfuzz: no program %s\n", cfg.program.c_str());
    exit(2);
  }
  cfg.program = real;
  free(real);
  if (cfg.single >= 0) {
    cfg.first = cfg.single;
    cfg.cases = 1;
    cfg.workers = 1;
  }
}

} // namespace

int main(int argc, char **argv) {
  parse_args(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  if (!read_program_options())
    return 2;
  if (cfg.print_only) {
    for (long k = cfg.first; k < cfg.first + cfg.cases; k++) {
      Case c = make_case(cfg.seed, k);
      printf("%ld: %s\n", k, command_text(c, Ids{}, ":N", true).c_str());
    }
    return 0;
  }
  mkdir(cfg.out.c_str(), 0755);
  mkdir((cfg.out + "/findings").c_str(), 0755);

  std::vector<Worker> workers(static_cast<size_t>(cfg.workers));
  for (size_t i = 0; i < workers.size(); i++)
    if (!spawn(workers[i], static_cast<int>(i))) {
      fprintf(stderr, "progfuzz: cannot start a worker\n");
      return 2;
    }

  double start = now();
  long next = cfg.first;
  long last = cfg.time_budget > 0 ? -1 : cfg.first + cfg.cases;
  std::deque<long> retry, deferred;
  std::vector<long> retried;
  long done = 0, findings = 0;
  bool big_running = false;
  std::vector<std::string> kinds;
  auto more = [&] {
    if (!retry.empty() || !deferred.empty())
      return true;
    if (cfg.time_budget > 0)
      return now() - start < cfg.time_budget;
    return next < last;
  };
  // The next case for a worker; a big one waits while another runs.
  auto take = [&](long *number, bool *big) {
    if (!retry.empty()) {
      *number = retry.front();
      retry.pop_front();
      *big = make_case(cfg.seed, *number).big;
      if (*big && big_running) {
        deferred.push_back(*number);
        return false;
      }
      return true;
    }
    if (!big_running && !deferred.empty()) {
      *number = deferred.front();
      deferred.pop_front();
      *big = true;
      return true;
    }
    for (int scan = 0; scan < 64; scan++) {
      if (cfg.time_budget > 0 ? now() - start >= cfg.time_budget
                              : next >= last)
        return false;
      long k = next++;
      bool b = make_case(cfg.seed, k).big;
      if (b && big_running) {
        deferred.push_back(k);
        continue;
      }
      *number = k;
      *big = b;
      return true;
    }
    return false;
  };
  double last_report = start;
  for (;;) {
    for (size_t i = 0; i < workers.size(); i++) {
      Worker &w = workers[i];
      if (w.busy >= 0 || w.pid < 0 || !more())
        continue;
      long k;
      bool b;
      if (!take(&k, &b))
        continue;
      w.busy = k;
      w.busy_big = b;
      if (b)
        big_running = true;
      dprintf(w.to, "%ld\n", k);
    }
    bool any_busy = false;
    std::vector<pollfd> fds;
    for (auto &w : workers) {
      if (w.busy >= 0)
        any_busy = true;
      fds.push_back({w.from, POLLIN, 0});
    }
    if (!any_busy && !more())
      break;
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
      break;
    for (size_t i = 0; i < workers.size(); i++) {
      Worker &w = workers[i];
      if (!(fds[i].revents & (POLLIN | POLLHUP)))
        continue;
      char buf[65536];
      ssize_t n = read(w.from, buf, sizeof buf);
      if (n > 0)
        w.buffer.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = w.buffer.find('\n')) != std::string::npos) {
        std::string line = w.buffer.substr(0, nl);
        w.buffer.erase(0, nl + 1);
        long k = atol(line.c_str());
        std::string rest = line.substr(line.find(' ') + 1);
        if (rest == "RETRY")
          continue; // the worker is going; handled below
        if (w.busy_big)
          big_running = false;
        w.busy = -1;
        done++;
        if (rest.rfind("OK", 0) == 0)
          continue;
        if (rest.rfind("ERROR", 0) == 0) {
          fprintf(stderr, "progfuzz: worker %zu: %s\n", i, rest.c_str());
          continue;
        }
        findings++;
        size_t t1 = rest.find('\t'), t2 = rest.find('\t', t1 + 1);
        std::string kind = rest.substr(0, t1);
        kinds.push_back(kind);
        print_finding(k, kind, rest.substr(t1 + 1, t2 - t1 - 1),
                      rest.substr(t2 + 1));
      }
      if (n <= 0) {
        // The worker ended: its server went away under it. Run the case
        // again once on a fresh worker.
        long k = w.busy;
        bool was_big = w.busy_big;
        retire(w);
        if (k >= 0) {
          if (was_big)
            big_running = false;
          if (std::find(retried.begin(), retried.end(), k) == retried.end()) {
            retried.push_back(k);
            retry.push_back(k);
          } else {
            findings++;
            kinds.push_back("server");
            done++;
            print_server_finding(k);
          }
        }
        w.busy = -1;
        if (!spawn(w, static_cast<int>(i)))
          fprintf(stderr, "progfuzz: cannot restart worker %zu\n", i);
      }
    }
    if (now() - last_report > 30) {
      last_report = now();
      fprintf(stderr, "progfuzz: %ld cases, %ld findings, %.0f s\n", done,
              findings, now() - start);
    }
  }
  for (auto &w : workers)
    retire(w);
  std::string summary = summary_text(kinds);
  printf("progfuzz: seed %" PRIu64 ", cases %ld..%ld: %ld run, %ld findings%s"
         ", %.0f s with %d workers\n",
         cfg.seed, cfg.first, next - 1 < cfg.first ? cfg.first : next - 1,
         done, findings, summary.c_str(), now() - start, cfg.workers);
  return findings ? 1 : 0;
}
