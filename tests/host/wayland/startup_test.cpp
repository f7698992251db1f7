// The Wayland host's decisions that need no compositor: X-only options,
// layer names, geometry, configured sizes, scales, keys and buttons, and
// colour texts read without a server.
#include <gtest/gtest.h>

#include "host/base/resources.h"
#include "host/wayland/client.h"
#include "host/wayland/startup.h"


// Checks the pure helpers of the Wayland host by calling each one directly and comparing what it
// returns or writes through its pointers. The longer input lists are tables walked by a loop that
// prints the failing input. Output variables start at values the first checks do not expect, so a
// helper that forgets to write is caught. The tests share no state and can run in any order.
TEST(WaylandStartup, XOnlyOptionsSayWhatToUseInstead) {
  struct Case {
    const char *arg;
    const char *named; // the option the line names, null: not X-only
  };
  const Case cases[] = {
      {"-root", "-root"},         {"--root", "-root"},
      {"-window-id", "-window-id"}, {"-visual", "-visual"},
      {"-install", "-install"},   {"-mono", "-mono"},
      {"-pair", "-pair"},         {"-display", "-display"},
      {"-disp", "-display"},      {"-engine", nullptr},
      {"-delay", nullptr},        {"-fps", nullptr},
      {"-d", nullptr},            {"root", nullptr},
      {"-layer", nullptr},        {"-fullscreen", nullptr},
  };
  for (const Case &c : cases) {
    // The message comes back as a string, and an empty one means the option is not X-only. "-disp"
    // is reported under its full name, while "-d", which also begins "-delay", is let through.
    std::string line = wayland_x_only_message("engine-wayland", c.arg);
    if (!c.named) {
      EXPECT_EQ(line, "") << c.arg;
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The space after the name keeps a longer option name from passing.
    EXPECT_EQ(line.rfind(std::string("engine-wayland: ") + c.named + " ", 0), 0u)
        << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  }
}

TEST(WaylandStartup, LayerNames) {
  WaylandSurfaceKind kind = WAYLAND_WINDOW;
  EXPECT_TRUE(wayland_parse_layer("background", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_BACKGROUND);
  EXPECT_TRUE(wayland_parse_layer("Overlay", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_OVERLAY);
  EXPECT_TRUE(wayland_parse_layer("top", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_TOP);
  EXPECT_TRUE(wayland_parse_layer("bottom", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_BOTTOM);
  EXPECT_FALSE(wayland_parse_layer("lock", &kind));
  EXPECT_FALSE(wayland_parse_layer("", &kind));
  EXPECT_FALSE(wayland_parse_layer(nullptr, &kind));
}

TEST(WaylandStartup, GeometryGivesTheWindowSizeOrTheDefault) {
  struct Case {
    const char *text;
    int width, height;
  };
  // An unusable side discards both: "800x0" gives 1280x720, not 800x720.
  const Case cases[] = {
      {"800x600", 800, 600},     {"800x600+10+20", 800, 600},
      {"+10+20", 1280, 720},     {"0x0", 1280, 720},
      {"800x0", 1280, 720},      {"junk", 1280, 720},
      {"70000x600", 1280, 720},  {nullptr, 1280, 720},
  };
  for (const Case &c : cases) {
    int w = -1, h = -1;
    wayland_parse_geometry(c.text, &w, &h);
    EXPECT_EQ(w, c.width) << (c.text ? c.text : "null");
    EXPECT_EQ(h, c.height) << (c.text ? c.text : "null");
  }
}

TEST(WaylandClient, AConfigureOfZeroPicksTheFallback) {
  WaylandSize s = wayland_configured_size(0, 0, 1280, 720);
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 720);
  // Here each side falls back alone, unlike the geometry text, and a negative side counts as zero.
  s = wayland_configured_size(640, 0, 1280, 720);
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 720);
  s = wayland_configured_size(-5, 300, 1280, 720);
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 300);
}

TEST(WaylandClient, FractionalScaleRoundsAndNeverReachesZero) {
  // The scale is in 120ths, so 180 means 1.5 and 1280 * 180 / 120 gives 1920.
  EXPECT_EQ(wayland_scaled_side(1280, 120), 1280);
  EXPECT_EQ(wayland_scaled_side(1280, 240), 2560);
  EXPECT_EQ(wayland_scaled_side(1280, 180), 1920);
  EXPECT_EQ(wayland_scaled_side(101, 150), 126); // 126.25
  EXPECT_EQ(wayland_scaled_side(3, 140), 4);     // 3.5 rounds up
  EXPECT_EQ(wayland_scaled_side(0, 120), 1);
  // The product before dividing, 65535 * 1920 = 125827200, still fits a 32-bit int, and the result
  // is not cut to 16 bits.
  EXPECT_EQ(wayland_scaled_side(65535, 120 * 16), 65535 * 16);
}

TEST(WaylandClient, KeysAndButtons) {
  for (char ch : {'q', 'Q', '\x03', '\x1b'})
    EXPECT_TRUE(wayland_quit_key(ch)) << int(ch);
  for (char ch : {'a', ' ', '\t', '\0', 'x'})
    EXPECT_FALSE(wayland_quit_key(ch)) << int(ch);
  // Axis 0 is vertical and 1 horizontal; the sign picks the X button within each pair.
  EXPECT_EQ(wayland_wheel_button(0, -10.0), 4u);
  EXPECT_EQ(wayland_wheel_button(0, 10.0), 5u);
  EXPECT_EQ(wayland_wheel_button(1, -10.0), 6u);
  EXPECT_EQ(wayland_wheel_button(1, 10.0), 7u);
  // Linux codes run left, right, middle but X numbers middle as 2, so subtracting a constant would
  // swap two buttons. Zero means no X button.
  EXPECT_EQ(wayland_pointer_button(0x110), 1u);
  EXPECT_EQ(wayland_pointer_button(0x112), 2u);
  EXPECT_EQ(wayland_pointer_button(0x111), 3u);
  EXPECT_EQ(wayland_pointer_button(0x113), 0u);
}

TEST(WaylandResources, ColoursReadWithoutAServer) {
  struct Case {
    const char *text;
    bool ok;
    unsigned short r, g, b;
  };
  // Digits after "#" fill the high bits, so "f" becomes 0xf000, while "rgb:" scales to the full
  // range, so "f" becomes 0xffff and "80" becomes 0x8080. Named colours widen 8-bit values by 257.
  const Case cases[] = {
      {"#f00", true, 0xf000, 0, 0},
      {"#00ff00", true, 0, 0xff00, 0},
      {"#123456789abc", true, 0x1234, 0x5678, 0x9abc},
      {"rgb:f/80/fff", true, 0xffff, 0x8080, 0xffff},
      {"rgb:0/0/0", true, 0, 0, 0},
      {"black", true, 0, 0, 0},
      {"White", true, 0xffff, 0xffff, 0xffff},
      {"dark slate gray", true, 47 * 257, 79 * 257, 79 * 257},
      {"#12345", false, 0, 0, 0},
      {"#ggg", false, 0, 0, 0},
      {"rgb:1/2", false, 0, 0, 0},
      {"rgb:12345/0/0", false, 0, 0, 0},
      {"no such colour", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    unsigned short r = 1, g = 1, b = 1;
    ASSERT_EQ(host_parse_color(c.text, &r, &g, &b), c.ok) << c.text;
    if (!c.ok)
      continue;
    EXPECT_EQ(r, c.r) << c.text;
    EXPECT_EQ(g, c.g) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
  }
}
