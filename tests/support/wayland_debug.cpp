// Reading WAYLAND_DEBUG logs. libwayland 1.21 writes an event as
// "[TIME] OBJECT.MESSAGE(ARGS)" and a request as "[TIME]  -> OBJECT...",
// objects as "wl_surface@3"; 1.23 puts "{QUEUE} " before the arrow and
// writes objects as "wl_surface#3". Both are read into the older form.
#include "tests/support/wayland_debug.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Splits the arguments at the commas outside quoted strings.
std::vector<std::string> split_args(const std::string &text) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  for (size_t k = 0; k < text.size(); k++) {
    char c = text[k];
    // A quote after a backslash belongs to the string's text, so it does not end the string. The
    // quotes themselves stay in the argument until unquoted() takes them off.
    if (c == '"' && (k == 0 || text[k - 1] != '\\'))
      quoted = !quoted;
    if (c == ',' && !quoted) {
      args.push_back(current);
      current.clear();
      // The space after a separating comma is dropped, so that later comparisons see bare names:
      // the text "a, b", 7 gives two arguments, "a, b" with its quotes and 7.
      if (k + 1 < text.size() && text[k + 1] == ' ')
        k++;
      continue;
    }
    current += c;
  }
  // Empty text gives no arguments, but a comma at the end still gives a last empty one: 1, becomes
  // 1 and an empty string.
  if (!current.empty() || !args.empty())
    args.push_back(current);
  return args;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// An object as the older format writes it: "wl_surface#3" becomes
// "wl_surface@3"; anything else (a number, a string, "nil") stays.
std::string canonical_object(const std::string &token) {
  size_t hash = token.find('#');
  if (hash == std::string::npos || hash == 0 || hash + 1 == token.size())
    return token;
  // Quotes, spaces and a second # are no name characters, so a quoted string such as "a#3" comes
  // back as it was.
  for (size_t k = 0; k < token.size(); k++)
    if (k != hash && !is_name_char(token[k]))
      return token;
  // The id must be digits to the end: a#3b is no object and stays.
  for (size_t k = hash + 1; k < token.size(); k++)
    if (token[k] < '0' || token[k] > '9')
      return token;
  std::string out = token;
  out[hash] = '@';
  return out;
}

// canonical_object() leaves anything with a space alone, so the words before the name are set
// aside and put back: new id wl_surface#3 becomes new id wl_surface@3.
std::string canonical_arg(const std::string &arg) {
  const std::string prefix = "new id ";
  if (arg.rfind(prefix, 0) == 0)
    return prefix + canonical_object(arg.substr(prefix.size()));
  return canonical_object(arg);
}

// Stops at line.size() at the latest, a position that compare() still accepts without throwing.
void skip_spaces(const std::string &line, size_t *k) {
  while (*k < line.size() && line[*k] == ' ')
    ++*k;
}

// Fills *m as it goes, so after false it may be half written and the caller must drop it.
bool parse_line(const std::string &line, WaylandMessage *m) {
  if (line.empty() || line[0] != '[')
    return false;
  size_t k = line.find(']');
  if (k == std::string::npos)
    return false;
  k++;
  // Before the object: the queue's name, "discarded" for an event to an
  // object already gone (never delivered), and the arrow of a request.
  m->sent = false;
  // Takes the prefixes in whatever order they come. In "{Default Queue}  -> wl_surface#3.commit()"
  // one round skips the queue, the next sets sent, and the third stops at the object. Each round
  // that goes on moves k forward, so the loop ends.
  for (;;) {
    skip_spaces(line, &k);
    if (line.compare(k, 1, "{") == 0) {
      k = line.find('}', k);
      if (k == std::string::npos)
        return false;
      k++;
    } else if (line.compare(k, 2, "->") == 0) {
      m->sent = true;
      k += 2;
    } else if (line.compare(k, 10, "discarded ") == 0) {
      return false;
    } else {
      break;
    }
  }
  size_t open = line.find('(', k);
  // The dot is sought backwards from the parenthesis, so a dot within the arguments, as in 1.5, is
  // not taken for the one before the message's name.
  size_t dot = line.rfind('.', open);
  // A dot before k lies in the part already skipped, such as the one in the time [12.345], and
  // means that the line has no OBJECT.MESSAGE.
  if (open == std::string::npos || dot == std::string::npos || dot < k ||
      line.back() != ')')
    return false;
  m->object = canonical_object(line.substr(k, dot - k));
  m->name = line.substr(dot + 1, open - dot - 1);
  // The 2 stands for both parentheses: in a.b(12) the size is 7 and open is 3, which leaves 2
  // characters from position 4.
  m->args = split_args(line.substr(open + 1, line.size() - open - 2));
  for (std::string &a : m->args)
    a = canonical_arg(a);
  // Other output can have the same shape; without an id after the object's name the line is not
  // counted as a message.
  return m->object.find('@') != std::string::npos;
}

// "new id wp_viewport@15" -> "wp_viewport@15".
std::string new_id(const std::string &arg) {
  const std::string prefix = "new id ";
  return arg.rfind(prefix, 0) == 0 ? arg.substr(prefix.size()) : "";
}

} // namespace

// Takes off one outer pair only; escapes inside stay as printed. The size check keeps a lone quote
// from serving as both ends.
std::string unquoted(const std::string &arg) {
  if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
    return arg.substr(1, arg.size() - 2);
  return arg;
}

// Messages keep the order of the log, which the queries about first, last, entered and live
// objects depend on.
WaylandLog parse_wayland_log(const std::string &text) {
  WaylandLog log;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    WaylandMessage m;
    if (parse_line(line, &m))
      log.messages.push_back(std::move(m));
  }
  return log;
}

std::vector<WaylandMessage> WaylandLog::find(bool sent,
                                             const std::string &object,
                                             const std::string &name) const {
  std::vector<WaylandMessage> out;
  for (const WaylandMessage &m : messages)
    if (m.sent == sent && (object.empty() || m.object == object) &&
        m.name == name)
      out.push_back(m);
  return out;
}

// The first matching request wins. For get_xdg_output(new id zxdg_output_v1@9, wl_output@5) sent
// to the manager, the argument wl_output@5 gives zxdg_output_v1@9. Names are compared whole, so
// wl_output@1 does not match wl_output@12.
std::string WaylandLog::made_for(const std::string &request,
                                 const std::string &arg) const {
  for (const WaylandMessage &m : messages) {
    if (!m.sent || m.name != request)
      continue;
    std::string made;
    bool has = m.object == arg;
    for (const std::string &a : m.args) {
      if (made.empty())
        made = new_id(a);
      has |= a == arg;
    }
    if (has && !made.empty())
      return made;
  }
  return "";
}

std::vector<std::string> WaylandLog::surfaces_by_first_buffer() const {
  std::vector<std::string> out;
  for (const WaylandMessage &m : messages)
    if (m.sent && m.name == "attach" && m.object.rfind("wl_surface@", 0) == 0 &&
        std::find(out.begin(), out.end(), m.object) == out.end())
      out.push_back(m.object);
  return out;
}

std::string WaylandLog::output_name(const std::string &output) const {
  for (const WaylandMessage &m : find(false, output, "name"))
    if (m.args.size() == 1)
      return unquoted(m.args[0]);
  // Before wl_output version 4 the name comes through xdg-output.
  std::string xdg = made_for("get_xdg_output", output);
  // When no xdg-output was made, xdg is empty, and find() takes that as any object. The test
  // inside the loop keeps another object's name event from being returned for this output.
  for (const WaylandMessage &m : find(false, xdg, "name"))
    if (!xdg.empty() && m.args.size() == 1)
      return unquoted(m.args[0]);
  return "";
}

// Candidates are the outputs that some message was sent to or came from. The name is looked up
// anew for each such message, so the cost grows quickly with a long log.
std::string WaylandLog::output_named(const std::string &name) const {
  for (const WaylandMessage &m : messages)
    if (m.object.rfind("wl_output@", 0) == 0 && output_name(m.object) == name)
      return m.object;
  return "";
}

bool WaylandLog::output_position(const std::string &output, int *x,
                                 int *y) const {
  std::string xdg = made_for("get_xdg_output", output);
  if (xdg.empty())
    return false;
  std::vector<WaylandMessage> p = find(false, xdg, "logical_position");
  // The position can be told more than once, and the last one holds. *x and *y are good only after
  // true, since *x may be written before *y fails to parse.
  if (p.empty() || p.back().args.size() != 2)
    return false;
  return sscanf(p.back().args[0].c_str(), "%d", x) == 1 &&
         sscanf(p.back().args[1].c_str(), "%d", y) == 1;
}

// Replays the events in order: enter A, enter B, leave A leaves just B. A repeated enter adds
// nothing, so one leave is enough to remove an output.
std::vector<std::string> WaylandLog::entered(const std::string &surface) const {
  std::vector<std::string> out;
  for (const WaylandMessage &m : messages) {
    if (m.sent || m.object != surface || m.args.size() != 1)
      continue;
    if (m.name == "enter" &&
        std::find(out.begin(), out.end(), m.args[0]) == out.end())
      out.push_back(m.args[0]);
    if (m.name == "leave")
      out.erase(std::remove(out.begin(), out.end(), m.args[0]), out.end());
  }
  return out;
}

namespace {

// Walks the requests in order, keeping the objects of the interface alive
// now and those destroyed; calls gone(m) for a request to one destroyed.
template <typename Gone>
std::vector<std::string> track(const std::vector<WaylandMessage> &messages,
                               const std::string &interface, Gone gone) {
  // The @ ends the name, so that wp_viewport does not also take in wp_viewporter@4.
  std::string prefix = interface + "@";
  std::vector<std::string> alive, dead;
  auto drop = [](std::vector<std::string> *v, const std::string &name) {
    v->erase(std::remove(v->begin(), v->end(), name), v->end());
  };
  for (const WaylandMessage &m : messages) {
    if (!m.sent)
      continue;
    // New objects are looked for in requests to objects of every interface, since an object is
    // made by a request to another one. A reused id leaves the dead list here, so later requests
    // to it are not reported as sent to the old object.
    for (const std::string &a : m.args) {
      std::string made = new_id(a);
      if (made.rfind(prefix, 0) == 0) {
        drop(&dead, made);
        alive.push_back(made);
      }
    }
    if (m.object.rfind(prefix, 0) != 0)
      continue;
    // Checked before a destroy is recorded, so the destroy that ends an object is not reported,
    // while a second one is.
    if (std::find(dead.begin(), dead.end(), m.object) != dead.end())
      gone(m);
    if (m.name == "destroy") {
      drop(&alive, m.object);
      dead.push_back(m.object);
    }
  }
  return alive;
}

} // namespace

std::vector<std::string> WaylandLog::live(const std::string &interface) const {
  return track(messages, interface, [](const WaylandMessage &) {});
}

std::vector<WaylandMessage>
WaylandLog::sent_to_gone(const std::string &interface) const {
  std::vector<WaylandMessage> out;
  // The list of live objects is not needed here; the calls to the lambda gather the result.
  track(messages, interface,
        [&out](const WaylandMessage &m) { out.push_back(m); });
  return out;
}
