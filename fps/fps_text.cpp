// The meter's measurement and text, apart from X so that they can be
// checked without a display.
#include "fps/fps.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Appends formatted text to a fixed buffer, never past its end.
struct TextSink {
  char *buf;
  size_t size;
  size_t len;
};

__attribute__((format(printf, 2, 3))) void append(TextSink *out,
                                                   const char *format, ...) {
  if (out->len + 1 >= out->size)
    return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(out->buf + out->len, out->size - out->len, format, args);
  va_end(args);
  if (n < 0)
    return;
  size_t room = out->size - out->len - 1;
  out->len += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
}

// A count with thousands separators, followed by a blank. The "%s" holds
// an (always empty) unit suffix.
void append_grouped(TextSink *out, unsigned long n) {
  const char *suffix = "";
  if (n < 1000UL)
    append(out, "%lu%s ", n, suffix);
  else if (n < 1000000UL)
    append(out, "%lu,%03lu%s ", n / 1000, n % 1000, suffix);
  else
    append(out, "%lu,%03lu,%03lu%s ", n / 1000000, (n / 1000) % 1000,
           n % 1000, suffix);
}

void append_depth(TextSink *out, double depth) {
  // Truncated toward zero; values beyond the range of unsigned long would
  // make the conversion undefined, so they read as its maximum.
  unsigned long d =
      depth >= 18446744073709551616.0 ? ULONG_MAX : static_cast<unsigned long>(depth);
  const char *suffix = "";
  if (d < 1000UL) {
    char small[64];
    int n = snprintf(small, sizeof small, "%.1f", depth);
    if (n >= 2 && static_cast<size_t>(n) < sizeof small &&
        strcmp(small + n - 2, ".0") == 0)
      small[n - 2] = '\0';
    append(out, "%s", small);
  } else if (d < 1000000UL) {
    append(out, "%lu,%03lu%s ", d / 1000, d % 1000, suffix);
  } else if (d < 1000000000UL) {
    append(out, "%lu,%03lu,%03lu%s ", d / 1000000, (d / 1000) % 1000,
           d % 1000, suffix);
  } else {
    append(out, "%lu,%03lu,%03lu,%03lu%s ", d / 1000000000,
           (d / 1000000) % 1000, (d / 1000) % 1000, d % 1000, suffix);
  }
}

void read_wall_clock(struct timeval *now) { gettimeofday(now, nullptr); }

double seconds_of(const struct timeval &t) {
  return t.tv_sec + t.tv_usec * 0.000001;
}

} // namespace

size_t fps_format_text(char *buf, size_t size, double rate, double load,
                       unsigned long polygons, double depth) {
  if (size == 0)
    return 0;
  TextSink out = {buf, size, 0};
  buf[0] = '\0';
  if (polygons == 0) {
    append(&out, "FPS:  %.1f \nLoad: %.1f%% ", rate, load);
  } else {
    append(&out, "FPS:   %.1f \nLoad:  %.1f%% ", rate, load);
    append(&out, "\nPolys: ");
    append_grouped(&out, polygons);
  }
  if (depth >= 0) {
    append(&out, "\nDepth: ");
    append_depth(&out, depth);
  }
  return out.len;
}

double fps_measure(FpsMeter *m, unsigned long polygons, double depth,
                   FpsClock clock) {
  if (!m)
    return 0;
  int n = m->frame_count++;
  if (n >= m->check_interval) {
    clock(&m->this_time);
    if (m->last_time.tv_sec == 0)
      m->last_time = m->this_time;
  }
  if (m->this_time.tv_sec == m->last_time.tv_sec)
    return m->frames_per_second;

  double elapsed = seconds_of(m->this_time) - seconds_of(m->last_time);
  if (elapsed <= 0) {
    // The clock was set back: start counting again from now rather than
    // show a negative rate.
    m->frame_count = 0;
    m->slept = 0;
    m->last_time = m->this_time;
    return m->frames_per_second;
  }
  double rate = m->frame_count / elapsed;
  double load = (1.0 - m->slept * 0.000001 / elapsed) * 100.0;
  if (load < 0)
    load = 0;

  m->frame_count = 0;
  m->slept = 0;
  m->last_time = m->this_time;
  m->frames_per_second = rate;
  // Read the clock again after about one second's worth of frames.
  m->check_interval = rate < INT_MAX ? static_cast<int>(rate) : INT_MAX;

  fps_format_text(m->text, sizeof m->text, rate, load, polygons, depth);
  return m->frames_per_second;
}

int fps_first_baseline(int y, int ascent, int descent, int window_height,
                       int lines) {
  int line_height = ascent + descent;
  if (y < 0)
    return -y - descent;
  return window_height - y - (lines - 1) * line_height - descent;
}

void fps_slept(FpsMeter *m, unsigned long microseconds) {
  m->slept += microseconds;
}

namespace {

void add_microseconds(struct timeval *t, unsigned long us) {
  unsigned long total = static_cast<unsigned long>(t->tv_usec) + us % 1000000;
  t->tv_sec += static_cast<time_t>(us / 1000000 + total / 1000000);
  t->tv_usec = static_cast<suseconds_t>(total % 1000000);
}

} // namespace

void fps_paused(FpsMeter *m, unsigned long microseconds) {
  // Both times move, so that the next reading measures from the same
  // place as if the pause had never been; before the first reading there
  // is nothing to move.
  if (m->last_time.tv_sec == 0)
    return;
  add_microseconds(&m->last_time, microseconds);
  add_microseconds(&m->this_time, microseconds);
}

double fps_compute(FpsMeter *m, unsigned long polygons, double depth) {
  return fps_measure(m, polygons, depth, read_wall_clock);
}
