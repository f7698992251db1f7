// X protocol errors end the program: there is no request this program makes
// whose failure it could sensibly survive, so the handler describes the
// failed request and exits. The server cleans up the connection.
#include "base/xerror.h"

#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "base/host.h"

namespace {
constexpr int ERROR_TEXT_SIZE = 1024;
constexpr int REQUEST_CODE_SIZE = 20;
} // namespace

int XmuPrintDefaultErrorMessage(Display *dpy, XErrorEvent *error, FILE *out) {
  char error_text[ERROR_TEXT_SIZE] = "";
  char request_name[ERROR_TEXT_SIZE] = "";
  char request_code[REQUEST_CODE_SIZE];
  XGetErrorText(dpy, error->error_code, error_text, ERROR_TEXT_SIZE - 1);
  snprintf(request_code, sizeof request_code, "%d", error->request_code);
  XGetErrorDatabaseText(dpy, "XRequest", request_code, "", request_name,
                        ERROR_TEXT_SIZE - 1);
  fprintf(out, "%s:   Failed request: %s\n", progname, error_text);
  fprintf(out, "%s:   Major opcode:   %d (%s)\n", progname, error->request_code,
          request_name);
  fprintf(out, "%s:   Resource id:    0x%lx\n", progname, error->resourceid);
  // The failed request's number, then the last one this client has sent.
  fprintf(out, "%s:   Serial number:  %ld / %ld\n\n", progname,
          static_cast<long>(error->serial),
          static_cast<long>(NextRequest(dpy) - 1));
  return 1;
}

extern "C" int host_x_error_handler(Display *dpy, XErrorEvent *error) {
  fprintf(stderr, "\nX error in %s:\n", progname);
  XmuPrintDefaultErrorMessage(dpy, error, stderr);
  exit(-1);
}

extern "C" int host_x_io_error_handler(Display *) {
  fprintf(stderr, "%s: lost the connection to the X server\n", progname);
  // Nothing more may touch the connection: exit handlers of the libraries
  // would try to, so leave at once.
  _exit(1);
}

void host_check_connection(Display *dpy) {
  pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
  // A hang-up means the server's end is closed: the round trip fails and
  // Xlib calls the I/O error handler.
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
    XSync(dpy, False);
}
