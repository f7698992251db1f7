// The one X error handler of the program: every protocol error is fatal and
// ends the process with a description of the failed request.
#pragma once

#include <X11/Xlib.h>
#include <cstdio>

// Installed with XSetErrorHandler at start-up. Prints the report on stderr
// and exits with status 255; never returns.
extern "C" int host_x_error_handler(Display *, XErrorEvent *);

// Installed with XSetIOErrorHandler at start-up: the connection to the
// server is gone (the server ended, or the connection broke). Prints
// "<progname>: lost the connection to the X server" and exits with status
// 1 at once; never returns.
extern "C" int host_x_io_error_handler(Display *);

// Ends the program through host_x_io_error_handler when the server has
// closed the connection; returns otherwise. For callers about to hand the
// connection to code that does not survive its loss (the GL driver's swap
// never returns on a broken connection).
void host_check_connection(Display *);

// Describes the failed request (error text, request name, resource id,
// serial numbers) on the stream, every line led by progname. Our own, so
// that libXmu is not needed. Returns 1: the error is to be treated as fatal.
int XmuPrintDefaultErrorMessage(Display *, XErrorEvent *, FILE *);
