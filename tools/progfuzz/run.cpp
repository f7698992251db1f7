#include "tools/progfuzz/run.h"

#include "tools/progfuzz/common.h"
#include "tools/progfuzz/report.h"
#include "tools/progfuzz/verdict.h"
#include "tools/progfuzz/wayland.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

extern char **environ;

namespace progfuzz {

namespace {

std::string read_file(const std::string &path, size_t limit) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out.size() < limit)
    out.append(buf, n);
  fclose(f);
  return out;
}

} // namespace

Outcome run_case(Server &server, const Case &c, const std::string &dir) {
  Display *dpy = server.dpy;
  XCase x = x11_prepare(dpy, c);
  const Ids &ids = x.ids;
  std::string disp = display_name(server);
  Outcome out;
  out.command = command_text(c, ids, disp.c_str(), false);

  std::vector<std::string> args;
  args.push_back(c.argv0.empty() ? cfg.program : c.argv0);
  for (const auto &a : c.args)
    args.push_back(resolve(a, ids));
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    if (!strncmp(*e, "NOCTURNE_WINDOW=", 16) || !strncmp(*e, "DISPLAY=", 8) ||
        !strncmp(*e, "WAYLAND_DISPLAY=", 16) ||
        (cfg.wayland && !strncmp(*e, "XDG_RUNTIME_DIR=", 16)))
      continue;
    env.push_back(*e);
  }
  if (cfg.wayland && worker_compositor) {
    env.push_back("XDG_RUNTIME_DIR=" + worker_compositor->runtime_dir);
    env.push_back("WAYLAND_DISPLAY=" + worker_compositor->socket);
  } else {
    env.push_back("DISPLAY=" + disp + "." + std::to_string(c.screen));
  }
  if (c.set_env)
    env.push_back("NOCTURNE_WINDOW=" + resolve(c.env_value, ids));
  std::vector<char *> argv, envp;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string err_path = dir + "/stderr";
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    setpgid(0, 0);
    execve(cfg.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(err);
  running_child = pid;

  RunFacts run;
  double start = now();
  if (cfg.wayland)
    wayland_drive(pid, start, &run);
  else
    x11_drive(dpy, pid, x, c, start, &run);
  if (!run.exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
  }
  running_child = -1;
  x11_finish(dpy, x);

  std::string text = read_file(err_path, 4 << 20);
  run.server_ok = server_alive(server);
  run.compositor_ok = worker_compositor && compositor_alive(*worker_compositor);
  Rules rules;
  rules.wayland = cfg.wayland;
  rules.allow_x_errors = cfg.allow_x_errors;
  rules.maybe_bad_window = c.maybe_bad_window;
  Verdict v = judge(run, text, rules);
  out.kind = v.kind;
  out.detail = v.detail;
  int status = run.status;
  if (cfg.verbose) {
    fprintf(stderr, "case %ld: %s %d%s\n", c.number,
            WIFSIGNALED(status) ? "signal" : "status",
            WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
            run.showed ? "" : " (never showed itself)");
  }
  if (!out.kind.empty())
    out.detail += "; report " + write_finding_report(c, v, out.command, text);
  return out;
}

} // namespace progfuzz
