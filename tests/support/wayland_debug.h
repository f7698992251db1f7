// What a client's WAYLAND_DEBUG=1 log says it asked of the compositor and
// was told: for a compositor without screencopy, the other half of the
// evidence beside the program's own frames. Object names ("wl_surface@3")
// stand for objects; once an object is destroyed, libwayland may give its
// id to a new one, so a name means one object only between the request
// that made it and the one that destroyed it.
#pragma once

#include <string>
#include <vector>

struct WaylandMessage {
  bool sent;        // a request ("->"), else an event
  std::string object; // "wl_surface@3"
  std::string name;   // "attach"
  std::vector<std::string> args; // as printed: "wl_output@12", "\"Virtual-0\"", "1280"
};

struct WaylandLog {
  std::vector<WaylandMessage> messages;

  // The messages of that direction on the object (any object when empty)
  // with that name.
  std::vector<WaylandMessage> find(bool sent, const std::string &object,
                                   const std::string &name) const;
  // The object a request made ("new id wp_viewport@15") when sent to `arg`
  // or with `arg` among its other arguments; empty when none.
  std::string made_for(const std::string &request, const std::string &arg) const;
  // The surfaces in the order they were first given a buffer, which is the
  // order the swap probe numbers them in.
  std::vector<std::string> surfaces_by_first_buffer() const;
  // The name the compositor gave the wl_output ("Virtual-1"), empty if none.
  std::string output_name(const std::string &output) const;
  // The wl_output of that name, empty if none.
  std::string output_named(const std::string &name) const;
  // The output's logical position from xdg-output; false if not told.
  bool output_position(const std::string &output, int *x, int *y) const;
  // The outputs a surface entered and has not left.
  std::vector<std::string> entered(const std::string &surface) const;
  // The objects of the interface ("wl_surface") made and not destroyed, in
  // the order they were made.
  std::vector<std::string> live(const std::string &interface) const;
  // Requests sent to an object of the interface after it was destroyed
  // (and before its id named a new one): a program still drawing for
  // something gone.
  std::vector<WaylandMessage> sent_to_gone(const std::string &interface) const;
};

// Parses the lines of a WAYLAND_DEBUG log; lines of another kind (and a
// last one cut short) are skipped.
WaylandLog parse_wayland_log(const std::string &text);
// The argument without its quotes.
std::string unquoted(const std::string &arg);
