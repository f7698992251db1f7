// The WAYLAND_DEBUG reader of the tests, on lines of both libwayland
// formats: 1.21 (Debian 12) and 1.23 (Debian 13), which adds a queue name
// and writes objects as "interface#id". A reader of one format alone
// misses every line of the other, and the tests built on it count nothing.
#include <gtest/gtest.h>

#include "tests/support/wayland_debug.h"

#include <cstring>
#include <string>
#include <vector>

TEST(WaylandDebugLog, LinesOfBothFormatsReadAlike) {
  struct Case {
    const char *line;
    bool read;
    bool sent = false;
    const char *object = "", *name = "";
    std::vector<std::string> args = {};
  };
  const Case cases[] = {
      {"[ 786036.773]  -> wl_surface@3.set_buffer_scale(1)", true, true,
       "wl_surface@3", "set_buffer_scale", {"1"}},
      {"[ 786036.773] {Default Queue}  -> wl_surface#3.set_buffer_scale(1)",
       true, true, "wl_surface@3", "set_buffer_scale", {"1"}},
      {"[1234567.001] wl_surface@12.enter(wl_output@7)", true, false,
       "wl_surface@12", "enter", {"wl_output@7"}},
      {"[1234567.001] {Default Queue} wl_surface#12.enter(wl_output#7)", true,
       false, "wl_surface@12", "enter", {"wl_output@7"}},
      {"[  12.000]  -> wp_viewporter@9.get_viewport(new id wp_viewport@15, "
       "wl_surface@3)",
       true, true, "wp_viewporter@9", "get_viewport",
       {"new id wp_viewport@15", "wl_surface@3"}},
      {"[  12.000] {Default Queue}  -> wp_viewporter#9.get_viewport(new id "
       "wp_viewport#15, wl_surface#3)",
       true, true, "wp_viewporter@9", "get_viewport",
       {"new id wp_viewport@15", "wl_surface@3"}},
      // Strings keep their '#' and commas; nil stays nil.
      {"[  1.000] {Default Queue} wl_output#12.name(\"HDMI#1, left\")", true,
       false, "wl_output@12", "name", {"\"HDMI#1, left\""}},
      {"[  1.000] {Default Queue}  -> xdg_toplevel#20.set_fullscreen(nil)",
       true, true, "xdg_toplevel@20", "set_fullscreen", {"nil"}},
      {"[  1.000]  -> wl_surface@3.commit()", true, true, "wl_surface@3",
       "commit", {}},
      {"[  1.000] {Display Queue} wl_display#1.delete_id(27)", true, false,
       "wl_display@1", "delete_id", {"27"}},
      // An event to an object already gone never reaches the program.
      {"[  1.000] {Default Queue} discarded wl_callback#27.done(4)", false},
      // Not protocol lines, or cut short.
      {"MESA: warning: something", false},
      {"[  1.000] {Default Queue}  -> wl_surface#3.commit(", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    WaylandLog log = parse_wayland_log(c.line);
    ASSERT_EQ(log.messages.size(), c.read ? 1u : 0u);
    if (!c.read)
      continue;
    const WaylandMessage &m = log.messages[0];
    EXPECT_EQ(m.sent, c.sent);
    EXPECT_EQ(m.object, c.object);
    EXPECT_EQ(m.name, c.name);
    EXPECT_EQ(m.args, c.args);
  }
}

// What the tests ask of a log comes out the same from either format.
TEST(WaylandDebugLog, QueriesAnswerAlikeInBothFormats) {
  const char *old_log =
      "[  1.000]  -> wl_compositor@4.create_surface(new id wl_surface@3)\n"
      "[  1.001]  -> zxdg_output_manager_v1@5.get_xdg_output(new id "
      "zxdg_output_v1@8, wl_output@7)\n"
      "[  1.002] wl_output@7.name(\"HEADLESS-2\")\n"
      "[  1.003] zxdg_output_v1@8.logical_position(1280, 0)\n"
      "[  1.004]  -> wl_surface@3.attach(wl_buffer@30, 0, 0)\n"
      "[  1.005] wl_surface@3.enter(wl_output@7)\n";
  const char *new_log =
      "[  1.000] {Default Queue}  -> wl_compositor#4.create_surface(new id "
      "wl_surface#3)\n"
      "[  1.001] {Default Queue}  -> zxdg_output_manager_v1#5.get_xdg_output("
      "new id zxdg_output_v1#8, wl_output#7)\n"
      "[  1.002] {Default Queue} wl_output#7.name(\"HEADLESS-2\")\n"
      "[  1.003] {Default Queue} zxdg_output_v1#8.logical_position(1280, 0)\n"
      "[  1.004] {Default Queue}  -> wl_surface#3.attach(wl_buffer#30, 0, 0)\n"
      "[  1.005] {Default Queue} wl_surface#3.enter(wl_output#7)\n";
  for (const char *text : {old_log, new_log}) {
    SCOPED_TRACE(text);
    WaylandLog log = parse_wayland_log(text);
    EXPECT_EQ(log.surfaces_by_first_buffer(),
              std::vector<std::string>{"wl_surface@3"});
    EXPECT_EQ(log.output_named("HEADLESS-2"), "wl_output@7");
    int x = -1, y = -1;
    EXPECT_TRUE(log.output_position("wl_output@7", &x, &y));
    EXPECT_EQ(x, 1280);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(log.entered("wl_surface@3"),
              std::vector<std::string>{"wl_output@7"});
  }
}

// A surface destroyed and its id given to a new one: the old one is gone,
// the new one alive, and only a request between the two counts as one to
// something gone.
TEST(WaylandDebugLog, ObjectsLiveUntilDestroyedThoughTheirIdsComeBack) {
  const char *text =
      "[  1.0] {Default Queue}  -> wl_compositor#4.create_surface(new id "
      "wl_surface#3)\n"
      "[  1.1] {Default Queue}  -> wl_compositor#4.create_surface(new id "
      "wl_surface#9)\n"
      "[  1.2] {Default Queue}  -> wl_surface#3.commit()\n"
      "[  1.3] {Default Queue}  -> wl_surface#3.destroy()\n"
      "[  1.4] {Default Queue}  -> wl_surface#3.commit()\n"
      "[  1.5] {Default Queue}  -> wl_compositor#4.create_surface(new id "
      "wl_surface#3)\n"
      "[  1.6] {Default Queue}  -> wl_surface#3.commit()\n";
  WaylandLog log = parse_wayland_log(text);
  EXPECT_EQ(log.live("wl_surface"),
            (std::vector<std::string>{"wl_surface@9", "wl_surface@3"}));
  std::vector<WaylandMessage> gone = log.sent_to_gone("wl_surface");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].name, "commit");
  std::string before_commit(text, strstr(text, "[  1.4]") - text);
  EXPECT_TRUE(parse_wayland_log(before_commit).sent_to_gone("wl_surface").empty());
}
