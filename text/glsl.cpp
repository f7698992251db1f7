// GL and GLSL version discovery of the current context, and building a
// shader program with its logs.
#include "text/glsl.h"

#include "base/host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Either string is null when GL cannot answer, for instance with no context current. Both go on
// unchecked because the parser accepts null.
bool glsl_GetGlAndGlslVersions(int *gl_major, int *gl_minor, int *glsl_major,
                               int *glsl_minor, bool *is_gles) {
  const char *gl_version =
      reinterpret_cast<const char *>(glGetString(GL_VERSION));
  const char *glsl_version =
      reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  return glsl_ParseVersions(gl_version, glsl_version, gl_major, gl_minor,
                            glsl_major, glsl_minor, is_gles);
}

namespace {

// Only asked of contexts that know the query (3.2 and later), so that no
// error is left pending on older ones.
bool core_profile_bit() {
  // Starts at 0 so that a query GL refuses reads as "not core".
  GLint mask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  return (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

// The minor number counts only for major version 3: 3.1 gives false, 3.2 and 4.0 give true.
bool has_profile_query(int gl_major, int gl_minor) {
  return gl_major >= 4 || (gl_major == 3 && gl_minor >= 2);
}

} // namespace

const char *glsl_GetGLSLVersionString() {
  int gl_major, gl_minor, glsl_major, glsl_minor;
  bool is_gles;
  if (!glsl_GetGlAndGlslVersions(&gl_major, &gl_minor, &glsl_major,
                                 &glsl_minor, &is_gles))
    return nullptr;
  // The order of the tests matters, as each one keeps the profile query from a context that would
  // reject it. ES 3.2 needs its own test because by numbers alone it would pass has_profile_query.
  bool core = !(is_gles && gl_major == 3) && has_profile_query(gl_major, gl_minor) &&
              core_profile_bit();
  const char *line = glsl_VersionLineFor(gl_major, gl_minor, is_gles, core);
  if (!line)
    fprintf(stderr,
            "%s: Unsupported OpenGL version: GL=%d.%d, GLSL=%d.%d GLES3=%d\n",
            progname, gl_major, gl_minor, glsl_major, glsl_minor,
            is_gles ? 1 : 0);
  return line;
}

// False also covers versions that could not be read, so it does not prove a compatibility profile.
bool glsl_IsCoreProfile() {
  int gl_major, gl_minor, glsl_major, glsl_minor;
  bool is_gles;
  if (!glsl_GetGlAndGlslVersions(&gl_major, &gl_minor, &glsl_major,
                                 &glsl_minor, &is_gles))
    return false;
  // OpenGL ES has no profiles and would reject the query.
  if (is_gles || !has_profile_query(gl_major, gl_minor))
    return false;
  return core_profile_bit();
}

namespace {

void report(const char *reason) {
  fprintf(stderr, "%s: GLSL: %s\n", progname, reason);
}

// Prints the info log of a shader or a program, if it has one.
void print_info_log(GLuint object, bool is_program) {
  GLint length = 0;
  if (is_program)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  // GL counts the terminating NUL in the length, so 0 means there is no log. A failed query leaves
  // the 0 set above and ends here too.
  if (length <= 0)
    return;
  char *log = static_cast<char *>(malloc(static_cast<size_t>(length)));
  if (!log)
    return;
  // Terminated at the start in case GL writes nothing, and at the end below so that printing stays
  // inside the buffer.
  log[0] = '\0';
  if (is_program)
    glGetProgramInfoLog(object, length, nullptr, log);
  else
    glGetShaderInfoLog(object, length, nullptr, log);
  log[length - 1] = '\0';
  fprintf(stderr, "%s: %s", progname, log);
  free(log);
}

// Prints the log itself on failure. The caller adds which stage failed and deletes the shaders.
bool compile(GLuint shader) {
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE)
    return true;
  glsl_PrintShaderLog(shader);
  return false;
}

} // namespace

void glsl_PrintShaderLog(GLuint shader) { print_info_log(shader, false); }

// Each failure path deletes what exists at that point. *program is written only after both stages
// compile, and after a failed link it still holds the deleted name, so it may be used only when
// the result is true.
bool glsl_CompileAndLinkShaders(GLsizei vertex_count,
                                const GLchar *const *vertex_sources,
                                GLsizei fragment_count,
                                const GLchar *const *fragment_sources,
                                GLuint *program) {
  GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
  if (!vertex)
    return false;
  GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
  if (!fragment) {
    glDeleteShader(vertex);
    report("unable to create fragment shader");
    return false;
  }
  // A null length array tells GL that every source string ends in a NUL. GL joins the strings in
  // order, so a version line can be passed as a separate first string.
  glShaderSource(vertex, vertex_count, vertex_sources, nullptr);
  glShaderSource(fragment, fragment_count, fragment_sources, nullptr);

  if (!compile(vertex)) {
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    report("vertex shader compilation failed");
    return false;
  }
  if (!compile(fragment)) {
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    report("fragment shader compilation failed");
    return false;
  }

  *program = glCreateProgram();
  if (!*program) {
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    report("shader creation failed");
    return false;
  }
  glAttachShader(*program, vertex);
  glAttachShader(*program, fragment);
  glLinkProgram(*program);
  GLint status = GL_FALSE;
  glGetProgramiv(*program, GL_LINK_STATUS, &status);
  if (status == GL_TRUE) {
    // Deleting an attached shader only marks it. GL frees it together with the program, which
    // leaves the caller one object to delete.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return true;
  }
  // The log belongs to the program, so it has to be read before the program is deleted.
  print_info_log(*program, true);
  glDeleteProgram(*program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  report("shader attachment failed");
  return false;
}
