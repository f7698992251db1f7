// The frame loop's schedule and its decisions about keys, client messages
// and where an event goes, without a display.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/x11/loop.h"

namespace {

// A scripted run of the loop: draws return the given pauses in turn; the
// input phase numbered quit_at (counting from 1) asks to quit. Every window
// is hidden after the input phase numbered hide_at and seen again after
// the one numbered show_at (0: never).
struct Script {
  // Microseconds that successive draws return; once the list is used up, each further draw returns
  // 0.
  std::vector<unsigned long> pauses;
  // Input phases count from 1, so 0 never matches and nothing in the script would end the run.
  // Each test therefore sets it.
  int quit_at = 0;
  int hide_at = 0, show_at = 0;
  // Raised at the start of an input phase, before the three comparisons, so it reads 1 during the
  // first.
  int inputs = 0;
  bool hidden = false;
  // Serves both as the number of draws so far and as the index of the next pause.
  size_t draws = 0;
  std::vector<std::string> log;
};

// The callbacks capture nothing and reach the script only through the data pointer, so the Script
// must outlive the run that uses these ops.
HostLoopOps script_ops(Script *s) {
  HostLoopOps ops;
  ops.data = s;
  ops.sync = [](void *d) { static_cast<Script *>(d)->log.push_back("sync"); };
  ops.sleep = [](void *d, unsigned long us) {
    static_cast<Script *>(d)->log.push_back("sleep " + std::to_string(us));
  };
  ops.input_phase = [](void *d) {
    Script *s = static_cast<Script *>(d);
    s->log.push_back("input");
    ++s->inputs;
    // Hiding is tested before showing, so with hide_at equal to show_at the phase ends with the
    // windows visible and the loop never sees them hidden.
    if (s->inputs == s->hide_at)
      s->hidden = true;
    if (s->inputs == s->show_at)
      s->hidden = false;
    // False ends the run. The log entry is already made, which is why expected logs finish with
    // "input".
    return s->inputs != s->quit_at;
  };
  ops.draw = [](void *d) {
    Script *s = static_cast<Script *>(d);
    s->log.push_back("draw");
    unsigned long pause = s->draws < s->pauses.size() ? s->pauses[s->draws] : 0;
    s->draws++;
    return pause;
  };
  // Not logged, so the expected logs do not depend on how often the loop asks.
  ops.hidden = [](void *d) { return static_cast<Script *>(d)->hidden; };
  // Returns at once where a real wait would block; the input phase that follows is what moves a
  // hidden script forward.
  ops.wait = [](void *d) { static_cast<Script *>(d)->log.push_back("wait"); };
  return ops;
}

} // namespace

// A thirtieth of a second is 1000000 / 30 = 33333 whole microseconds. The cases step across that
// limit by one on each side, and the largest unsigned long must be cut to it as well.
TEST(HostSleepSlice, NeverLongerThanAThirtiethOfASecond) {
  struct Case {
    unsigned long remaining, slice;
  } cases[] = {
      {0, 0}, {1, 1}, {33332, 33332}, {33333, 33333}, {33334, 33333},
      {100000000, 33333}, {~0UL, 33333},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_sleep_slice(c.remaining), c.slice) << c.remaining;
}

// 100000 is 3 * 33333 + 1, hence four slices, the last of a single microsecond. Input phase 1
// comes before the first frame and phases 2 to 5 follow the slices, so quitting at 5 leaves no
// second draw.
TEST(HostRunFrames, LongPauseIsSleptInSlicesWithInputAfterEach) {
  Script s;
  s.pauses = {100000};
  s.quit_at = 5; // the input phase after the pause's last slice
  host_run_frames(script_ops(&s));
  std::vector<std::string> expected = {
      "sync", "input", "draw",                   // first frame, no pause
      "sync", "sleep 33333", "input",            // then the pause in slices
      "sync", "sleep 33333", "input",
      "sync", "sleep 33333", "input",
      "sync", "sleep 1",     "input",
  };
  EXPECT_EQ(s.log, expected);
}

// A zero pause must skip the sleep call altogether, not sleep 0, yet still give input a turn.
// Phase 1 precedes the first draw, so quitting at phase 4 allows three draws.
TEST(HostRunFrames, ZeroPauseGivesOneInputPhaseBetweenFrames) {
  Script s;
  s.pauses = {0, 0, 0};
  s.quit_at = 4;
  host_run_frames(script_ops(&s));
  std::vector<std::string> expected = {
      "sync", "input", "draw", "sync", "input", "draw",
      "sync", "input", "draw", "sync", "input",
  };
  EXPECT_EQ(s.log, expected);
}

// The first draw's 40000 splits into 33333 + 6667 and takes input phases 2 and 3. The second
// draw's 5 takes phase 4, and the third's 0 goes straight to phase 5, which quits.
TEST(HostRunFrames, EachPauseComesFromThePreviousDraw) {
  Script s;
  s.pauses = {40000, 5, 0};
  s.quit_at = 5;
  host_run_frames(script_ops(&s));
  std::vector<std::string> expected = {
      "sync", "input", "draw",
      "sync", "sleep 33333", "input", "sync", "sleep 6667", "input", "draw",
      "sync", "sleep 5", "input", "draw",
      "sync", "input",
  };
  EXPECT_EQ(s.log, expected);
}

// Phase 1 precedes the frame and phases 2 and 3 follow the first two slices. The remaining 100000
// - 66666 = 33334 microseconds must be neither slept nor followed by a draw.
TEST(HostRunFrames, QuitInTheMiddleOfAPauseStopsAtOnce) {
  Script s;
  s.pauses = {100000};
  s.quit_at = 3; // after the second slice
  host_run_frames(script_ops(&s));
  ASSERT_FALSE(s.log.empty());
  EXPECT_EQ(s.log.back(), "input");
  EXPECT_EQ(s.draws, 1u);
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "sleep 33333"), 2);
}

// Hidden windows: no sleep and no frame, only blocking waits each followed
// by an input phase; the pause that was running is dropped, and the frame
// comes right after the input phase that shows a window again.
TEST(HostRunFrames, HiddenWaitsForInputsAndDrawsAtOnceWhenSeen) {
  // In the first case phase 2 hides the windows with 66667 microseconds still to sleep. Phases 3,
  // 4 and 5 each follow a wait, and phase 5 shows them, so the draw comes with no sync or sleep
  // before it. In the third case show_at is 0, so only the quit at phase 4 ends the waiting.
  struct Case {
    const char *name;
    std::vector<unsigned long> pauses;
    int hide_at, show_at, quit_at;
    std::vector<std::string> expected;
  } cases[] = {
      {"hidden in the middle of a long pause",
       {100000, 0},
       2, 5, 6,
       {"sync", "input", "draw",
        "sync", "sleep 33333", "input",  // hidden here: the rest is dropped
        "wait", "input", "wait", "input", "wait", "input",  // seen again
        "draw",
        "sync", "input"}},
      {"hidden before the first frame",
       {0},
       1, 3, 4,
       {"sync", "input", "wait", "input", "wait", "input", "draw",
        "sync", "input"}},
      {"quit while hidden",
       {30000},
       2, 0, 4,
       {"sync", "input", "draw",
        "sync", "sleep 30000", "input",
        "wait", "input", "wait", "input"}},
      {"hidden and seen within one input phase: nothing changes",
       {30000, 0},
       2, 2, 3,
       {"sync", "input", "draw",
        "sync", "sleep 30000", "input", "draw",
        "sync", "input"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new script for each case, because the counters, the hidden flag and the log build up
    // during a run.
    Script s;
    s.pauses = c.pauses;
    s.hide_at = c.hide_at;
    s.show_at = c.show_at;
    s.quit_at = c.quit_at;
    host_run_frames(script_ops(&s));
    EXPECT_EQ(s.log, c.expected);
  }
}

// The character can decide against the keysym: XK_c quits with character 3 but rings the bell with
// 'c'. Modifiers carry no character and are told by keysym, from XK_Shift_L to XK_Hyper_R
// inclusive; the last two rows check that the neighbours just outside that range ring the bell.
TEST(HostKeyAction, QuitKeysBellAndModifiers) {
  struct Case {
    char ch;
    KeySym keysym;
    HostKeyAction action;
  } cases[] = {
      {'q', XK_q, HOST_KEY_QUIT},
      {'Q', XK_Q, HOST_KEY_QUIT},
      {27, XK_Escape, HOST_KEY_QUIT},
      {3, XK_c, HOST_KEY_QUIT}, // Control-C
      {'a', XK_a, HOST_KEY_BELL},
      {'c', XK_c, HOST_KEY_BELL},
      {0, XK_F1, HOST_KEY_BELL},
      {' ', XK_space, HOST_KEY_BELL},
      {0, XK_Shift_L, HOST_KEY_IGNORE},
      {0, XK_Control_R, HOST_KEY_IGNORE},
      {0, XK_Caps_Lock, HOST_KEY_IGNORE},
      {0, XK_Hyper_R, HOST_KEY_IGNORE},
      {0, XK_Hyper_R + 1, HOST_KEY_BELL},
      {0, XK_Shift_L - 1, HOST_KEY_BELL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_key_action(c.ch, c.keysym), c.action)
        << int(c.ch) << " " << std::hex << c.keysym;
}

// The arrows, Prior and Next have consecutive keysyms, with Home just below and End just above
// them, so those two false rows catch a range that is one too wide.
TEST(HostNewStartKey, TabReturnSpaceArrowsAndPageKeys) {
  struct Case {
    char ch;
    KeySym keysym;
    bool wanted;
  } cases[] = {
      {'\t', XK_Tab, true},       {'\n', XK_Linefeed, true},
      {'\r', XK_Return, true},    {' ', XK_space, true},
      {0, XK_Left, true},         {0, XK_Up, true},
      {0, XK_Right, true},        {0, XK_Down, true},
      {0, XK_Prior, true},        {0, XK_Next, true},
      {0, XK_Home, false},        {0, XK_End, false},
      {'a', XK_a, false},         {'q', XK_q, false},
      {0, XK_Shift_L, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_new_start_key_p(c.ch, c.keysym), c.wanted)
        << std::hex << c.keysym;
}

TEST(HostClientMessageKind, ProtocolsAndStrangers) {
  // Arbitrary but distinct numbers: the atoms are passed in as arguments, so no server has to name
  // them.
  const Atom protocols = 100, del = 101, ping = 102, other = 103;
  // The first two arguments are the message's type and its protocol word; the other three are the
  // atoms to compare them with.
  EXPECT_EQ(host_client_message_kind(protocols, del, protocols, del, ping),
            HOST_CM_DELETE);
  EXPECT_EQ(host_client_message_kind(protocols, ping, protocols, del, ping),
            HOST_CM_PING);
  EXPECT_EQ(host_client_message_kind(protocols, other, protocols, del, ping),
            HOST_CM_UNKNOWN_PROTOCOL);
  EXPECT_EQ(host_client_message_kind(protocols, 0, protocols, del, ping),
            HOST_CM_UNKNOWN_PROTOCOL);
  // A delete word under another type is not a close request.
  EXPECT_EQ(host_client_message_kind(other, del, protocols, del, ping),
            HOST_CM_UNKNOWN_TYPE);
}

// Client messages are routed by type alone, even for a stranger's window. A ConfigureNotify goes
// to reshape or is dropped, never offered, while other events are offered to the window they name
// or get the default handling.
TEST(HostEventRoute, ConfigureClientMessagesAndOffers) {
  const Window main = 0x200001, pair = 0x200002, stranger = 0x300001;
  // For a ConfigureNotify, xany.window shares its place with the event field of xconfigure, not
  // with its window field, which stays 0 here.
  auto event = [](int type, Window w) {
    XEvent e = {};
    e.type = type;
    e.xany.window = w;
    return e;
  };
  struct Case {
    int type;
    Window window;
    // None stands for a run without a pair. It must not match an event whose window is also None,
    // or that event would count as the pair's.
    Window pair;
    HostEventRoute route;
  } cases[] = {
      {ConfigureNotify, main, pair, HOST_ROUTE_RESHAPE_MAIN},
      {ConfigureNotify, pair, pair, HOST_ROUTE_RESHAPE_PAIR},
      {ConfigureNotify, stranger, pair, HOST_ROUTE_DROP},
      {ConfigureNotify, None, None, HOST_ROUTE_DROP},
      {ClientMessage, main, pair, HOST_ROUTE_CLIENT_MESSAGE},
      {ClientMessage, stranger, None, HOST_ROUTE_CLIENT_MESSAGE},
      {KeyPress, main, pair, HOST_ROUTE_OFFER_MAIN},
      {ButtonPress, pair, pair, HOST_ROUTE_OFFER_PAIR},
      {MapNotify, pair, pair, HOST_ROUTE_OFFER_PAIR},
      {KeyPress, stranger, pair, HOST_ROUTE_DEFAULT},
      // Without a pair, None is nobody's window.
      {KeyPress, None, None, HOST_ROUTE_DEFAULT},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_event_route(event(c.type, c.window), main, c.pair), c.route)
        << c.type << " " << std::hex << c.window;
}
