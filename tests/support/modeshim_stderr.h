// Captures what the code under test writes to standard error, at the
// descriptor level, so that fprintf(stderr) and direct writes both land.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

struct StderrCapture {
  FILE *file = nullptr;
  int saved = -1;

  StderrCapture() {
    fflush(stderr);
    file = tmpfile();
    saved = dup(2);
    if (file && saved >= 0)
      dup2(fileno(file), 2);
  }
  ~StderrCapture() { finish(); }
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Restores standard error and returns everything written meanwhile.
  std::string finish() {
    std::string text;
    if (saved < 0)
      return text;
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
    if (file) {
      rewind(file);
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
      fclose(file);
      file = nullptr;
    }
    return text;
  }
};
