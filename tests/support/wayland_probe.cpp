// The probe's environment and log, stopped programs and screenshots.
#include "tests/support/wayland_probe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Probe::Probe() {
  char tmpl[] = "/tmp/nocturne-probe-XXXXXX";
  dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  // Readable by a compositor's unprivileged user, for screenshots.
  chmod(dir.c_str(), 0755);
  log = dir + "/swaps";
  dump = dir + "/frame.ppm";
}

Probe::~Probe() {
  std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) {
  }
}

std::vector<std::string> Probe::env(long dump_frame, long stop_frame) const {
  // A sanitized program wants its runtime first among the libraries; the
  // probe comes before it, which is harmless, so the check is turned off.
  const char *asan = getenv("ASAN_OPTIONS");
  std::string asan_options = std::string(asan && *asan ? asan : "") +
                             (asan && *asan ? ":" : "") +
                             "verify_asan_link_order=0";
  std::vector<std::string> e = {"LD_PRELOAD=" NOCTURNE_SWAP_PROBE,
                                "NOCTURNE_SWAP_LOG=" + log,
                                "ASAN_OPTIONS=" + asan_options};
  if (dump_frame >= 0) {
    e.push_back("NOCTURNE_SWAP_DUMP=" + dump);
    e.push_back("NOCTURNE_SWAP_DUMP_FRAME=" + std::to_string(dump_frame));
  }
  if (stop_frame > 0)
    e.push_back("NOCTURNE_SWAP_STOP_FRAME=" + std::to_string(stop_frame));
  return e;
}

std::vector<SwapSurface> Probe::surfaces() const { return read_swap_log(log); }

long Probe::frames(size_t surface) const {
  std::vector<SwapSurface> s = surfaces();
  return surface < s.size() ? s[surface].frames : 0;
}

RunOptions wayland_run(const HeadlessCompositor &c, const Probe &probe,
                       std::vector<std::string> args, long dump_frame,
                       long stop_frame) {
  RunOptions o;
  o.program = NOCTURNE_WAYLAND_PROGRAM;
  o.args = std::move(args);
  o.env = c.client_env();
  for (const std::string &e : probe.env(dump_frame, stop_frame))
    o.env.push_back(e);
  o.unset = {"DISPLAY"};
  return o;
}

bool wait_stopped(pid_t pid, double seconds) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  return wait_until(
      [&] {
        // The state follows the command name in parentheses.
        std::string stat = read_file(path);
        size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() &&
               stat[close + 2] == 'T';
      },
      seconds);
}

Picture compositor_screenshot(const HeadlessCompositor &c,
                              const std::string &output) {
  char tmpl[] = "/tmp/nocturne-shot-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0)
    return {};
  close(fd);
  int status = compositor_command(c, {"grim", "-t", "ppm", "-o", output, tmpl});
  Picture p = status == 0 ? picture_from_ppm(read_file(tmpl)) : Picture{};
  unlink(tmpl);
  return p;
}

Picture x_screenshot(const std::string &display) {
  char tmpl[] = "/tmp/nocturne-xshot-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0)
    return {};
  close(fd);
  std::string cmd = "xwd -root -silent -display '" + display +
                    "' | convert xwd:- ppm:'" + std::string(tmpl) + "'";
  Picture p = system(cmd.c_str()) == 0 ? picture_from_ppm(read_file(tmpl))
                                       : Picture{};
  unlink(tmpl);
  return p;
}
