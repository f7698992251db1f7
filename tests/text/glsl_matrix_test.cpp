/*
 * Checks the matrix helpers and the version functions declared in text/glsl.h, without creating a
 * GL context. The matrix tests start from a known 16-element array, let the helpers change it in
 * place, then look either at where apply() sends a point or at the raw elements. The version tests
 * walk tables of inputs and expected results, with a trace on the row so that a failure names its
 * case.
 */
#include <gtest/gtest.h>

#include "text/glsl.h"

#include <cstring>

namespace {

// m applied to the point (x, y, z, 1).
void apply(const GLfloat m[16], const GLfloat p[4], GLfloat out[4]) {
  // Storage is column-major: the element at row r, column c is m[4 * c + r], so a translation sits
  // in m[12] to m[14].
  for (int r = 0; r < 4; ++r)
    out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
}

TEST(GlslMatrix, MultiplyingAppliesTheNewMatrixFirst) {
  GLfloat m[16];
  glsl_Identity(m);
  glsl_Translate(m, 10, 0, 0);
  glsl_Rotate(m, 90, 0, 0, 2); // axis is normalised
  // Rotated first, then moved: (1, 0, 0) -> (0, 1, 0) -> (10, 1, 0).
  const GLfloat p[4] = {1, 0, 0, 1};
  GLfloat q[4];
  apply(m, p, q);
  EXPECT_NEAR(q[0], 10, 1e-5);
  EXPECT_NEAR(q[1], 1, 1e-5);
  EXPECT_NEAR(q[2], 0, 1e-5);
  EXPECT_NEAR(q[3], 1, 1e-5);
}

TEST(GlslMatrix, MultMatrixIsColumnMajor) {
  GLfloat a[16], b[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = static_cast<GLfloat>(i + 1);
    // Runs through -2, 0, 2, -1, 1 and repeats. The values are small integers, so the float sums
    // are exact, and the operand order matters: element 0 of a * b is -2 + 0 + 18 - 13 = 3, while
    // b * a would give 5.
    b[i] = static_cast<GLfloat>((i * 7) % 5 - 2);
  }
  GLfloat expected[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      expected[4 * c + r] = 0;
      for (int k = 0; k < 4; ++k)
        expected[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    }
  // The product replaces a, so expected has to be worked out before this call.
  glsl_MultMatrix(a, b);
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(a[i], expected[i]) << i;
}

TEST(GlslMatrix, OrthographicMapsTheBoxToClipSpace) {
  GLfloat m[16];
  glsl_Identity(m);
  // x = 800 maps to 2 * 800 / 800 - 1 = 1 and x = 0 to -1; y does the same over 600.
  glsl_Orthographic(m, 0, 800, 0, 600, -1, 1);
  const GLfloat corner[4] = {800, 600, 0, 1}, origin[4] = {0, 0, 0, 1};
  GLfloat q[4];
  apply(m, corner, q);
  EXPECT_FLOAT_EQ(q[0], 1);
  EXPECT_FLOAT_EQ(q[1], 1);
  apply(m, origin, q);
  EXPECT_FLOAT_EQ(q[0], -1);
  EXPECT_FLOAT_EQ(q[1], -1);

  // An empty box leaves the matrix alone.
  GLfloat before[16];
  // The values 0 to 15 are no identity matrix, so a reset to identity would show as well as a
  // multiplication.
  for (int i = 0; i < 16; ++i)
    m[i] = before[i] = static_cast<GLfloat>(i);
  // One pair of equal bounds per call: depth, then width, then height. Each would put a zero in a
  // divisor.
  glsl_Orthographic(m, 0, 800, 0, 600, 1, 1);
  glsl_Orthographic(m, 5, 5, 0, 600, -1, 1);
  glsl_Orthographic(m, 0, 800, 3, 3, -1, 1);
  EXPECT_EQ(memcmp(m, before, sizeof m), 0);
}

TEST(GlslMatrix, RotationWithoutAxisChangesNothing) {
  GLfloat m[16], id[16];
  glsl_Identity(m);
  glsl_Identity(id);
  // An axis of length zero cannot be normalised; the bytewise comparison would also catch NaNs.
  glsl_Rotate(m, 30, 0, 0, 0);
  EXPECT_EQ(memcmp(m, id, sizeof m), 0);
}

TEST(GlslVersions, Parsing) {
  struct Case {
    const char *gl, *glsl;
    bool ok;
    int gl_major, gl_minor, glsl_major, glsl_minor;
    bool gles;
  };
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", "4.50", true, 4, 5, 4, 50, false},
      {"  3.1 Mesa", " 1.40", true, 3, 1, 1, 40, false},
      {"OpenGL ES 3.2 Mesa 22.3.6", "OpenGL ES GLSL ES 3.20", true, 3, 2, 3, 20, true},
      {"OpenGL ES 2.0", "OpenGL ES GLSL ES 1.0", true, 2, 0, 1, 0, true},
      // An ES context whose GLSL text lacks the ES prefix is not read.
      {"OpenGL ES 3.0", "3.00", false, -1, -1, -1, -1, false},
      {nullptr, "4.50", false, -1, -1, -1, -1, false},
      {"4.5", nullptr, false, -1, -1, -1, -1, false},
      {"four", "4.50", false, -1, -1, -1, -1, false},
      {"4", "4.50", false, 4, -1, -1, -1, false},
      {"4.5", "x", false, 4, 5, -1, -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.gl ? c.gl : "(null)") << " / "
                                    << (c.glsl ? c.glsl : "(null)"));
    // Starting values that no row expects, so an output the parser leaves unwritten is noticed.
    // Numbers read before a failure are kept: "4" gives major 4 and minor -1.
    int a = 99, b = 99, d = 99, e = 99;
    bool gles = true;
    EXPECT_EQ(glsl_ParseVersions(c.gl, c.glsl, &a, &b, &d, &e, &gles), c.ok);
    EXPECT_EQ(a, c.gl_major);
    EXPECT_EQ(b, c.gl_minor);
    EXPECT_EQ(d, c.glsl_major);
    EXPECT_EQ(e, c.glsl_minor);
    EXPECT_EQ(gles, c.gles);
  }
}

TEST(GlslVersions, VersionLine) {
  struct Case {
    int major, minor;
    bool gles, core;
    const char *line;
  };
  // The core flag matters from 3.2 up: 3.1 core still gets 130, 3.3 core gets 150. Null means that
  // no line exists for that version.
  const Case cases[] = {
      {3, 0, true, false, "#version 300 es\n"},
      {3, 2, true, false, "#version 300 es\n"},
      {2, 1, false, false, "#version 120\n"},
      {2, 0, false, false, nullptr},
      {2, 0, true, false, nullptr},
      {3, 0, false, false, "#version 130\n"},
      {3, 1, false, true, "#version 130\n"},
      {3, 2, false, false, "#version 130\n"},
      {3, 3, false, true, "#version 150\n"},
      {4, 6, false, false, "#version 130\n"},
      {4, 6, false, true, "#version 150\n"},
      {1, 5, false, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor
                                    << (c.gles ? " ES" : "") << (c.core ? " core" : ""));
    const char *line = glsl_VersionLineFor(c.major, c.minor, c.gles, c.core);
    if (!c.line) {
      EXPECT_EQ(line, nullptr);
    } else {
      ASSERT_NE(line, nullptr);
      EXPECT_STREQ(line, c.line);
    }
  }
}

} // namespace
