// The pure side of the shader utilities: matrix operations in the fixed
// pipeline's conventions, and reading version texts into a version line.
#include "text/glsl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Computes on plain memory without any GL call. Rotation and orthographic projection each build a
// second matrix and apply it through glsl_MultMatrix, while translation updates the last column
// directly. On the text side, glsl_ParseVersions turns the two version strings into numbers and an
// ES flag, from which glsl_VersionLineFor picks a static line.
void glsl_CopyMatrix(GLfloat dst[16], const GLfloat src[16]) {
  memcpy(dst, src, 16 * sizeof(GLfloat));
}

void glsl_Identity(GLfloat m[16]) {
  // The diagonal lies at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i)
    m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void glsl_MultMatrix(GLfloat m[16], const GLfloat n[16]) {
  GLfloat a[16];
  // Every result column needs all of the old m, so writing in place without this copy would mix
  // old and new values.
  glsl_CopyMatrix(a, m);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      m[4 * c + r] = a[r] * n[4 * c] + a[4 + r] * n[4 * c + 1] +
                     a[8 + r] * n[4 * c + 2] + a[12 + r] * n[4 * c + 3];
}

void glsl_Rotate(GLfloat m[16], GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  GLfloat length = sqrtf(x * x + y * y + z * z);
  // Written as a negation so that a NaN length also leaves m alone.
  if (!(length > 0))
    return; // no axis, no rotation (as glRotatef does)
  x /= length;
  y /= length;
  z /= length;
  GLfloat s, c;
  sincosf(angle * 3.1415927f / 180.0f, &s, &c);
  GLfloat k = 1.0f - c;
  // Each line of text is one column. For 90 degrees about z, s is 1 and c about 0, so the first
  // column is (0, 1, 0, 0) and x turns to y.
  const GLfloat r[16] = {
      x * x * k + c,     x * y * k + z * s, x * z * k - y * s, 0,
      x * y * k - z * s, y * y * k + c,     y * z * k + x * s, 0,
      x * z * k + y * s, y * z * k - x * s, z * z * k + c,     0,
      0,                 0,                 0,                 1,
  };
  glsl_MultMatrix(m, r);
}

void glsl_Translate(GLfloat m[16], GLfloat x, GLfloat y, GLfloat z) {
  // Only the last column of m x T differs from m, and it is computed from the first three, so no
  // copy is needed.
  for (int i = 0; i < 4; ++i)
    m[12 + i] += x * m[i] + y * m[4 + i] + z * m[8 + i];
}

void glsl_Orthographic(GLfloat m[16], GLfloat left, GLfloat right,
                       GLfloat bottom, GLfloat top, GLfloat near, GLfloat far) {
  if (left == right || bottom == top || near == far)
    return;
  GLfloat o[16];
  glsl_Identity(o);
  // Maps left..right to -1..1: for 0..200 the factor is 0.01 and the offset o[12] is -1, so x =
  // 200 lands on 1.
  o[0] = 2 / (right - left);
  o[5] = 2 / (top - bottom);
  o[10] = -2 / (far - near);
  o[12] = -(left + right) / (right - left);
  o[13] = -(bottom + top) / (top - bottom);
  o[14] = -(near + far) / (far - near);
  glsl_MultMatrix(m, o);
}

bool glsl_ParseVersions(const char *gl_version, const char *glsl_version,
                        int *gl_major, int *gl_minor, int *glsl_major,
                        int *glsl_minor, bool *is_gles) {
  *gl_major = *gl_minor = *glsl_major = *glsl_minor = -1;
  *is_gles = false;
  if (!gl_version || !glsl_version)
    return false;
  static constexpr char GL_ES_PREFIX[] = "OpenGL ES";
  static constexpr char GLSL_ES_PREFIX[] = "OpenGL ES GLSL ES";
  // The "- 1" drops the terminating null, so only the prefix is compared.
  if (strncmp(gl_version, GL_ES_PREFIX, sizeof GL_ES_PREFIX - 1) == 0) {
    if (strncmp(glsl_version, GLSL_ES_PREFIX, sizeof GLSL_ES_PREFIX - 1) != 0)
      return false;
    *is_gles = true;
    gl_version += sizeof GL_ES_PREFIX - 1;
    glsl_version += sizeof GLSL_ES_PREFIX - 1;
  }
  // The outputs count only on success: a failed parse can leave some of them set.
  if (sscanf(gl_version, " %d.%d", gl_major, gl_minor) != 2)
    return false;
  return sscanf(glsl_version, " %d.%d", glsl_major, glsl_minor) == 2;
}

const char *glsl_VersionLineFor(int gl_major, int gl_minor, bool is_gles,
                                bool core_profile) {
  if (is_gles && gl_major == 3)
    return "#version 300 es\n";
  if (gl_major == 2)
    return gl_minor == 1 ? "#version 120\n" : nullptr;
  // Before 3.2 the profile flag makes no difference: 3.0 and 3.1 get 130 either way.
  if (gl_major == 3 && !is_gles)
    return (gl_minor >= 2 && core_profile) ? "#version 150\n" : "#version 130\n";
  if (gl_major >= 4)
    return core_profile ? "#version 150\n" : "#version 130\n";
  return nullptr;
}
