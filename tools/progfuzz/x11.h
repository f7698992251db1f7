// The X side of the fuzzer: each worker's Xvfb, the window of ours that a
// case may name, and driving the program as another client would: waiting
// for it to show itself, poking it, asking it to quit.
#pragma once

#include "tools/progfuzz/cases.h"
#include "tools/progfuzz/verdict.h"

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>

namespace progfuzz {

struct Server {
  pid_t pid = -1;
  int number = -1;
  Display *dpy = nullptr;
};

bool server_alive(Server &s);
void server_stop(Server &s);
// Xvfb on a display number it picks itself, two screens (24 and 8 bit),
// with our connection open.
bool server_start(Server &s);
std::string display_name(const Server &s);

// Set while a case runs, for the I/O error handler.
extern pid_t running_child;
extern Server *worker_server;
extern int result_fd;
extern long running_case;

// Our own connection broke: the server is gone. Nothing of Xlib can be
// used again, so the worker ends and the driver starts a new one.
int on_io_error(Display *);

// What one case has on the server: the window of ours it names, with its
// colormap, and the ids the case's texts stand for.
struct XCase {
  Window foreign = None;
  Colormap cmap = None;
  Ids ids;
};

// Makes the case's window, if it names one, and learns its ids.
XCase x11_prepare(Display *dpy, const Case &c);

// Drives the program started at START until it has ended or the bounds
// have passed: it must show itself (a window, or input selected on the
// root or on our window), then draws, is poked as the case says and is
// quit.
void x11_drive(Display *dpy, pid_t pid, const XCase &x, const Case &c,
               double start, RunFacts *run);

// Takes the case's window and colormap away again.
void x11_finish(Display *dpy, const XCase &x);

} // namespace progfuzz
