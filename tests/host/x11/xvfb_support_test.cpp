// The shared test helpers work: a private server accepts connections and a
// child's status and stderr come back.
// gtest first: Xlib's None and Bool macros break its headers otherwise.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

TEST(Support, PrivateXvfbAcceptsConnections) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  EXPECT_EQ(DisplayWidth(d.dpy, 0), 1280);
}

TEST(Support, RunProgramReportsStatusAndStderr) {
  RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "echo oops >&2; exit 3"};
  RunResult r = run_program(o);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "oops\n");
  o.args = {"-c", "sleep 10"};
  o.timeout_seconds = 0.3;
  r = run_program(o);
  EXPECT_TRUE(r.timed_out);
}

// Needs <GL/gl.h> for a readback through the test context.
#include "tests/support/gl_context.h"
#include <GL/gl.h>

TEST(Support, TestGlContextClearsAndReadsBack) {
  ScopedTestGl t(64, 32);
  ASSERT_TRUE(t.ok);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char px[4] = {};
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
}
