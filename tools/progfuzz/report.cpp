#include "tools/progfuzz/report.h"

#include "tools/progfuzz/common.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace progfuzz {

namespace {

std::string shorten(const std::string &s) {
  if (s.size() <= 300)
    return s;
  return s.substr(0, 200) + "...[" + std::to_string(s.size()) + " chars]";
}

} // namespace

std::string quote(const std::string &s) {
  bool plain = !s.empty();
  bool printable = true;
  for (unsigned char ch : s) {
    if (!(isalnum(ch) || strchr("-_./:,=+@%", ch)))
      plain = false;
    if (ch < 32 || ch >= 127)
      printable = false;
  }
  if (plain)
    return s;
  if (printable) {
    std::string q = "'";
    for (char ch : s)
      q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
  }
  std::string q = "$'";
  char buf[8];
  for (unsigned char ch : s) {
    if (ch == '\\' || ch == '\'') {
      q += '\\';
      q += static_cast<char>(ch);
    } else if (ch >= 32 && ch < 127) {
      q += static_cast<char>(ch);
    } else {
      snprintf(buf, sizeof buf, "\\x%02x", ch);
      q += buf;
    }
  }
  return q + "'";
}

// The case as a shell command (bash, for exec -a).
std::string command_text(const Case &c, const Ids &ids, const char *display,
                         bool abbreviate) {
  auto q = [&](const std::string &s) {
    return abbreviate ? shorten(quote(s)) : quote(s);
  };
  std::string cmd = "DISPLAY=" + std::string(display) + "." +
                    std::to_string(c.screen) + " ";
  if (c.set_env)
    cmd += "NOCTURNE_WINDOW=" + q(resolve(c.env_value, ids)) + " ";
  else
    cmd += "env -u NOCTURNE_WINDOW ";
  if (!c.argv0.empty())
    cmd += "bash -c 'exec -a \"$0\" " + quote(cfg.program) + " \"$@\"' " +
           q(c.argv0);
  else
    cmd += quote(cfg.program);
  for (const auto &a : c.args)
    cmd += " " + q(resolve(a, ids));
  return cmd;
}

// What the command line cannot show: the window of ours it names.
std::string foreign_text(const Case &c) {
  if (!c.foreign)
    return "";
  std::string s = "the window of the fuzzer it names is " +
                  std::to_string(c.foreign_w) + "x" +
                  std::to_string(c.foreign_h) + " on screen " +
                  std::to_string(c.screen);
  if (c.foreign_other_visual)
    s += ", of another visual";
  if (c.foreign_full_colormap)
    s += ", with a colormap without a free cell";
  if (c.foreign_unmapped)
    s += ", unmapped";
  return s;
}

std::string repro_text(const Case &c) {
  std::string s = "progfuzz --program " + quote(cfg.program) + " --seed " +
                  std::to_string(cfg.seed) + " --case " +
                  std::to_string(c.number);
  if (cfg.max_geometry)
    s += " --max-geometry " + std::to_string(cfg.max_geometry);
  if (cfg.max_font_size)
    s += " --max-font-size " + std::to_string(cfg.max_font_size);
  std::string avoid;
  if (cfg.avoid_fps_font)
    avoid += ",fps-font";
  if (cfg.avoid_full_colormap)
    avoid += ",full-colormap";
  if (!avoid.empty())
    s += " --avoid " + avoid.substr(1);
  if (cfg.wayland)
    s += " --wayland";
  return s;
}

std::string write_finding_report(const Case &c, const Verdict &v,
                                 const std::string &command,
                                 const std::string &err) {
  std::string path = cfg.out + "/findings/seed-" + std::to_string(cfg.seed) +
                     "-case-" + std::to_string(c.number) + ".txt";
  FILE *f = fopen(path.c_str(), "w");
  if (f) {
    fprintf(f, "finding: %s (%s)\nrepro: %s\ncommand: %s\n%s%sstderr:\n",
            v.kind.c_str(), v.detail.c_str(), repro_text(c).c_str(),
            command.c_str(), foreign_text(c).c_str(), c.foreign ? "\n" : "");
    fwrite(err.data(), 1, err.size(), f);
    fclose(f);
  }
  return path;
}

void print_finding(long number, const std::string &kind,
                   const std::string &detail, const std::string &command) {
  Case c = make_case(cfg.seed, number);
  printf("FINDING seed %" PRIu64 " case %ld: %s: %s\n  repro:   %s\n"
         "  command: %s\n",
         cfg.seed, number, kind.c_str(), detail.c_str(), repro_text(c).c_str(),
         command.c_str());
  if (c.foreign)
    printf("  (%s)\n", foreign_text(c).c_str());
  fflush(stdout);
}

void print_server_finding(long number) {
  printf("FINDING seed %" PRIu64 " case %ld: server: the X server "
         "went away twice\n  repro:   %s\n",
         cfg.seed, number, repro_text(make_case(cfg.seed, number)).c_str());
}

std::string summary_text(std::vector<std::string> kinds) {
  std::sort(kinds.begin(), kinds.end());
  std::string summary;
  for (size_t i = 0; i < kinds.size();) {
    size_t j = i;
    while (j < kinds.size() && kinds[j] == kinds[i])
      j++;
    summary += " " + kinds[i] + "=" + std::to_string(j - i);
    i = j;
  }
  return summary;
}

} // namespace progfuzz
