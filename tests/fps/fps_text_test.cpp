#include <gtest/gtest.h>

#include "fps/fps.h"

#include <cstring>
#include <string>

namespace {

std::string text_for(double rate, double load, unsigned long polygons,
                     double depth) {
  char buf[FPS_TEXT_SIZE];
  size_t n = fps_format_text(buf, sizeof buf, rate, load, polygons, depth);
  EXPECT_EQ(n, strlen(buf));
  return buf;
}

// A clock the test sets, counting its readings.
struct timeval fake_now;
int clock_readings;
void fake_clock(struct timeval *now) {
  *now = fake_now;
  clock_readings++;
}

struct MeterFixture : testing::Test {
  FpsMeter meter = {};
  void SetUp() override {
    snprintf(meter.text, sizeof meter.text, "%s", FPS_INITIAL_TEXT);
    clock_readings = 0;
    fake_now = {1000, 0};
  }
  double frame(long sec, long usec, unsigned long polygons = 0,
               double depth = -1.0) {
    fake_now = {sec, usec};
    return fps_measure(&meter, polygons, depth, fake_clock);
  }
};

} // namespace

TEST(FpsText, RateAndLoad) {
  EXPECT_EQ(text_for(60, 30.000000000000004, 0, -1.0),
            "FPS:  60.0 \nLoad: 30.0% ");
  EXPECT_EQ(text_for(59.94, 0, 0, -1.0), "FPS:  59.9 \nLoad: 0.0% ");
  EXPECT_EQ(text_for(60, 30, 12345, -1.0),
            "FPS:   60.0 \nLoad:  30.0% \nPolys: 12,345 ");
}

TEST(FpsText, PolygonThousands) {
  struct Case {
    unsigned long polygons;
    const char *shown;
  };
  const Case cases[] = {
      {1, "1 "},
      {999, "999 "},
      {1000, "1,000 "},
      {1005, "1,005 "},
      {999999, "999,999 "},
      {1000000, "1,000,000 "},
      {1234567, "1,234,567 "},
      {1234567890, "1234,567,890 "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text_for(60, 30, c.polygons, -1.0),
              std::string("FPS:   60.0 \nLoad:  30.0% \nPolys: ") + c.shown)
        << c.polygons;
}

TEST(FpsText, DepthLine) {
  struct Case {
    double depth;
    const char *line; // null: no depth line
  };
  const Case cases[] = {
      {-1.0, nullptr},
      {-0.5, nullptr},
      {0.0, "\nDepth: 0"},
      {3.0, "\nDepth: 3"},
      {2.5, "\nDepth: 2.5"},
      {999.0, "\nDepth: 999"},
      {10.25, "\nDepth: 10.2"},
      {1500.7, "\nDepth: 1,500 "},
      {1234567.0, "\nDepth: 1,234,567 "},
      {1234567890.0, "\nDepth: 1,234,567,890 "},
      // Past the range of the count: its maximum, not undefined behaviour.
      {1e30, "\nDepth: 18446744073,709,551,615 "},
  };
  for (const Case &c : cases) {
    std::string expected = "FPS:  60.0 \nLoad: 30.0% ";
    if (c.line)
      expected += c.line;
    EXPECT_EQ(text_for(60, 30, 0, c.depth), expected) << c.depth;
  }
  EXPECT_EQ(text_for(60, 30, 1000, 3.0),
            "FPS:   60.0 \nLoad:  30.0% \nPolys: 1,000 \nDepth: 3");
}

TEST(FpsText, BoundedByBuffer) {
  char buf[12];
  memset(buf, 'x', sizeof buf);
  size_t n = fps_format_text(buf, sizeof buf, 60, 30, 1234567, 1500.0);
  EXPECT_EQ(n, sizeof buf - 1);
  EXPECT_EQ(std::string(buf), "FPS:   60.0");
  char one[1] = {'x'};
  EXPECT_EQ(fps_format_text(one, 1, 60, 30, 0, -1.0), 0u);
  EXPECT_EQ(one[0], '\0');
}

TEST_F(MeterFixture, FirstCallNeverMeasures) {
  EXPECT_EQ(frame(1000, 999999), 0);
  EXPECT_STREQ(meter.text, "FPS: ... ");
  EXPECT_EQ(meter.frame_count, 1);
  EXPECT_EQ(meter.last_time.tv_sec, 1000);
}

TEST_F(MeterFixture, SixtyFramesInOneSecond) {
  frame(1000, 0);
  for (int k = 2; k < 60; k++)
    EXPECT_EQ(frame(1000, k * 15000), 0);
  fps_slept(&meter, 700000);
  EXPECT_STREQ(meter.text, "FPS: ... ");
  EXPECT_DOUBLE_EQ(frame(1001, 0), 60.0);
  EXPECT_STREQ(meter.text, "FPS:  60.0 \nLoad: 30.0% ");
  EXPECT_EQ(meter.frame_count, 0);
  EXPECT_EQ(meter.slept, 0u);
  EXPECT_EQ(meter.check_interval, 60);
  EXPECT_EQ(meter.last_time.tv_sec, 1001);
  // Before the first measurement the clock is read every frame.
  EXPECT_EQ(clock_readings, 60);

  // Now only after a second's worth of frames; the text stays meanwhile.
  for (int k = 0; k < 60; k++)
    EXPECT_DOUBLE_EQ(frame(1002, 0, 12345), 60.0);
  EXPECT_EQ(clock_readings, 60);
  EXPECT_STREQ(meter.text, "FPS:  60.0 \nLoad: 30.0% ");
  // The 61st call reads the clock: 61 frames over 1.0 s.
  fps_slept(&meter, 250000);
  EXPECT_DOUBLE_EQ(frame(1002, 0, 12345), 61.0);
  EXPECT_EQ(clock_readings, 61);
  EXPECT_STREQ(meter.text,
               "FPS:   61.0 \nLoad:  75.0% \nPolys: 12,345 ");
}

TEST_F(MeterFixture, SameSecondNeverMeasures) {
  frame(1000, 0);
  for (int k = 1; k < 100; k++)
    EXPECT_EQ(frame(1000, 999999), 0);
  EXPECT_EQ(meter.frame_count, 100);
  // A change of second measures even when little time has passed.
  EXPECT_DOUBLE_EQ(frame(1001, 0), 101 / 1.0);
}

TEST_F(MeterFixture, OversleptLoadIsZero) {
  frame(1000, 500000);
  fps_slept(&meter, 3000000);
  frame(1001, 500000);
  EXPECT_STREQ(meter.text, "FPS:  2.0 \nLoad: 0.0% ");
}

TEST_F(MeterFixture, ClockSetBackShowsNoNegativeRate) {
  frame(1000, 0);
  EXPECT_EQ(frame(990, 0), 0);
  EXPECT_STREQ(meter.text, "FPS: ... ");
  EXPECT_EQ(meter.frame_count, 0);
  EXPECT_EQ(meter.last_time.tv_sec, 990);
  // Counting goes on from the new time.
  frame(990, 500000);
  EXPECT_DOUBLE_EQ(frame(991, 0), 2.0);
}

// A window hidden for a while: the time counts neither as load nor between
// frames, so the figures after it are those of the frames around it.
TEST_F(MeterFixture, PausedTimeIsLeftOut) {
  struct Case {
    const char *name;
    unsigned long paused; // microseconds hidden, from 1000.5 on
  } cases[] = {
      {"a minute hidden", 60000000},
      {"three seconds hidden", 3000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    meter = {};
    // 30 frames in the first half second, a quarter of it slept.
    for (int k = 0; k < 30; k++)
      frame(1000, k * 10000);
    fps_slept(&meter, 250000);
    fps_paused(&meter, c.paused);
    // 30 more in the half second after the pause, the last one measuring.
    long long resume = 1000500000LL + static_cast<long long>(c.paused);
    for (int k = 1; k <= 30; k++) {
      long long at = resume + k * 500000LL / 30;
      if (k == 30)
        fps_slept(&meter, 250000);
      frame(static_cast<long>(at / 1000000), static_cast<long>(at % 1000000));
    }
    EXPECT_DOUBLE_EQ(meter.frames_per_second, 60.0);
    EXPECT_STREQ(meter.text, "FPS:  60.0 \nLoad: 50.0% ");
  }
}

TEST_F(MeterFixture, PauseMovesBothReadingsWithCarry) {
  meter.last_time = {1000, 700000};
  meter.this_time = {1000, 999999};
  fps_paused(&meter, 1500001);
  EXPECT_EQ(meter.last_time.tv_sec, 1002);
  EXPECT_EQ(meter.last_time.tv_usec, 200001);
  EXPECT_EQ(meter.this_time.tv_sec, 1002);
  EXPECT_EQ(meter.this_time.tv_usec, 500000);
}

TEST_F(MeterFixture, PauseBeforeAnyReadingChangesNothing) {
  fps_paused(&meter, 5000000);
  EXPECT_EQ(meter.last_time.tv_sec, 0);
  EXPECT_EQ(meter.this_time.tv_sec, 0);
  EXPECT_EQ(frame(1000, 0), 0);
  EXPECT_EQ(meter.last_time.tv_sec, 1000);
}

TEST(FpsMeter, NullMeterGivesZero) {
  EXPECT_EQ(fps_compute(nullptr, 10, 1.0), 0);
  EXPECT_EQ(fps_measure(nullptr, 10, 1.0, fake_clock), 0);
}

TEST(FpsMeter, FirstBaseline) {
  // Text at the top: ascent + 10, whatever the number of lines.
  EXPECT_EQ(fps_first_baseline(-(17 + 4) - 10, 17, 4, 480, 3), 27);
  // At the bottom the last line's descent ends 10 pixels above the edge.
  EXPECT_EQ(fps_first_baseline(10, 17, 4, 480, 1), 480 - 10 - 4);
  EXPECT_EQ(fps_first_baseline(10, 17, 4, 480, 3), 480 - 10 - 2 * 21 - 4);
}
