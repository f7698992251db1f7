// Whether an output window can be seen, from the reports of the server and
// the window manager, without a display: sequences of reports as a window
// manager, a covering window or the blanking daemon give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/x11/visibility.h"

namespace {

const Atom WM_STATE_ATOM = 300, NET_WM_STATE_ATOM = 301, HIDDEN_ATOM = 302,
           FULLSCREEN_ATOM = 303, ABOVE_ATOM = 304;

// One report, in a compact form for the tables.
enum Step {
  MAP,
  UNMAP,
  UNOBSCURED,
  PARTIAL,
  OBSCURED,
  SENT_UNMAP,    // an UnmapNotify another client made up
  SENT_OBSCURED, // the same for a visibility report
  ICONIC,        // WM_STATE IconicState
  NORMAL,        // WM_STATE NormalState
  WM_STATE_GONE, // WM_STATE deleted
  NET_HIDDEN,    // _NET_WM_STATE holding _NET_WM_STATE_HIDDEN among others
  NET_SHOWN,     // _NET_WM_STATE without it
  NET_GONE,      // _NET_WM_STATE deleted
};

void apply(HostVisibility *v, Step step) {
  XEvent e = {};
  e.xany.window = 0x400001;
  switch (step) {
  case MAP:
    e.type = MapNotify;
    break;
  case UNMAP:
  case SENT_UNMAP:
    e.type = UnmapNotify;
    e.xany.send_event = step == SENT_UNMAP;
    break;
  case UNOBSCURED:
  case PARTIAL:
  case OBSCURED:
  case SENT_OBSCURED:
    e.type = VisibilityNotify;
    e.xvisibility.state = step == UNOBSCURED ? VisibilityUnobscured
                          : step == PARTIAL  ? VisibilityPartiallyObscured
                                             : VisibilityFullyObscured;
    e.xany.send_event = step == SENT_OBSCURED;
    break;
  case ICONIC: {
    const unsigned long items[] = {HOST_WM_STATE_ICONIC, 0};
    host_visibility_note_wm_state(v, items, 2);
    return;
  }
  case NORMAL: {
    const unsigned long items[] = {1, 0};
    host_visibility_note_wm_state(v, items, 2);
    return;
  }
  case WM_STATE_GONE:
    host_visibility_note_wm_state(v, nullptr, 0);
    return;
  case NET_HIDDEN: {
    const Atom atoms[] = {ABOVE_ATOM, HIDDEN_ATOM, FULLSCREEN_ATOM};
    host_visibility_note_net_wm_state(v, atoms, 3, HIDDEN_ATOM);
    return;
  }
  case NET_SHOWN: {
    const Atom atoms[] = {ABOVE_ATOM, FULLSCREEN_ATOM};
    host_visibility_note_net_wm_state(v, atoms, 2, HIDDEN_ATOM);
    return;
  }
  case NET_GONE:
    host_visibility_note_net_wm_state(v, nullptr, 0, HIDDEN_ATOM);
    return;
  }
  host_visibility_note_event(v, e);
}

} // namespace

TEST(HostVisibility, ReportSequences) {
  struct Case {
    const char *name;
    bool tracked;
    int map_state;
    std::vector<Step> steps;
    std::string hidden; // after the start, then after each step: h or s
  } cases[] = {
      {"own window, nothing reported yet", true, IsViewable, {}, "s"},
      {"minimised by unmapping (openbox)", true, IsViewable,
       {ICONIC, NET_HIDDEN, UNMAP, MAP, NORMAL, NET_SHOWN, UNOBSCURED},
       "shhhhhss"},
      {"minimised but kept mapped: the manager's word counts", true,
       IsViewable, {NET_HIDDEN, NET_SHOWN, ICONIC, NORMAL, ICONIC,
                    WM_STATE_GONE},
       "shshshs"},
      {"each hiding report must go before it shows", true, IsViewable,
       {ICONIC, NET_HIDDEN, NORMAL, NET_GONE}, "shhhs"},
      {"covered and uncovered", true, IsViewable,
       {UNOBSCURED, OBSCURED, PARTIAL, OBSCURED, UNOBSCURED}, "sshshs"},
      {"partly covered is seen", true, IsViewable, {PARTIAL}, "ss"},
      // The next viewable state comes with a report of its own; until it
      // does, a mapped window is drawn.
      {"covered, unmapped, mapped again", true, IsViewable,
       {OBSCURED, UNMAP, MAP, OBSCURED, UNOBSCURED}, "shhshs"},
      {"foreign window unmapped at the start", true, IsUnmapped,
       {UNOBSCURED, MAP}, "hhs"},
      {"foreign window under an unmapped parent", true, IsUnviewable,
       {MAP, UNOBSCURED}, "hss"},
      {"foreign window unviewable until a report says otherwise", true,
       IsUnviewable, {PARTIAL}, "hs"},
      {"made-up events from another client prove nothing", true, IsViewable,
       {SENT_UNMAP, SENT_OBSCURED, OBSCURED, SENT_UNMAP, UNOBSCURED},
       "ssshhs"},
      {"the root is always drawn", false, IsViewable,
       {UNMAP, OBSCURED, ICONIC, NET_HIDDEN}, "sssss"},
      {"an untracked window unmapped at the start is drawn", false,
       IsUnmapped, {}, "s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostVisibility v = host_visibility_start(c.tracked, c.map_state);
    std::string seen = host_visibility_hidden(v) ? "h" : "s";
    for (Step step : c.steps) {
      apply(&v, step);
      seen += host_visibility_hidden(v) ? "h" : "s";
    }
    EXPECT_EQ(seen, c.hidden);
  }
}

TEST(HostVisibility, OtherEventsLeaveTheStateAlone) {
  HostVisibility v = host_visibility_start(true, IsViewable);
  apply(&v, OBSCURED);
  for (int type : {ConfigureNotify, Expose, KeyPress, PropertyNotify,
                   ReparentNotify, ClientMessage}) {
    XEvent e = {};
    e.type = type;
    host_visibility_note_event(&v, e);
    EXPECT_TRUE(host_visibility_hidden(v)) << type;
  }
}

TEST(HostVisibility, WmStateAndNetWmStateReadings) {
  struct Case {
    const char *name;
    std::vector<unsigned long> wm_state;
    std::vector<Atom> net_state;
    Atom hidden_atom;
    bool hidden;
  } cases[] = {
      {"normal", {1, 0}, {}, HIDDEN_ATOM, false},
      {"iconic", {HOST_WM_STATE_ICONIC, 0}, {}, HIDDEN_ATOM, true},
      {"withdrawn", {0}, {}, HIDDEN_ATOM, false},
      {"hidden alone", {}, {HIDDEN_ATOM}, HIDDEN_ATOM, true},
      {"hidden last of several", {1}, {ABOVE_ATOM, HIDDEN_ATOM}, HIDDEN_ATOM,
       true},
      {"other states only", {1}, {ABOVE_ATOM, FULLSCREEN_ATOM}, HIDDEN_ATOM,
       false},
      // A server that could not name the atom gives None: nothing matches,
      // not even a None in the list.
      {"no hidden atom", {}, {None}, None, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostVisibility v = host_visibility_start(true, IsViewable);
    host_visibility_note_wm_state(&v, c.wm_state.data(), c.wm_state.size());
    host_visibility_note_net_wm_state(&v, c.net_state.data(),
                                      c.net_state.size(), c.hidden_atom);
    EXPECT_EQ(host_visibility_hidden(v), c.hidden);
  }
}

TEST(HostVisibility, WatchedProperties) {
  EXPECT_EQ(host_watched_property(WM_STATE_ATOM, WM_STATE_ATOM,
                                  NET_WM_STATE_ATOM),
            HOST_PROPERTY_WM_STATE);
  EXPECT_EQ(host_watched_property(NET_WM_STATE_ATOM, WM_STATE_ATOM,
                                  NET_WM_STATE_ATOM),
            HOST_PROPERTY_NET_WM_STATE);
  EXPECT_EQ(host_watched_property(39 /* WM_NAME */, WM_STATE_ATOM,
                                  NET_WM_STATE_ATOM),
            HOST_PROPERTY_OTHER);
  // Atoms that could not be made are None; a None change matches nothing.
  EXPECT_EQ(host_watched_property(None, None, None), HOST_PROPERTY_OTHER);
}

TEST(HostVisibility, EveryWindowMustBeHiddenToStopTheLoop) {
  HostVisibility seen = host_visibility_start(true, IsViewable);
  HostVisibility hidden = host_visibility_start(true, IsUnmapped);
  HostVisibility root = host_visibility_start(false, IsViewable);
  EXPECT_TRUE(host_all_hidden(hidden, nullptr));
  EXPECT_FALSE(host_all_hidden(seen, nullptr));
  EXPECT_TRUE(host_all_hidden(hidden, &hidden));
  EXPECT_FALSE(host_all_hidden(hidden, &seen));
  EXPECT_FALSE(host_all_hidden(seen, &hidden));
  EXPECT_FALSE(host_all_hidden(root, nullptr));
}
