/*
 * Runs the GLSL helpers against real OpenGL contexts and checks the version line they pick, the
 * programs they build, the matrices they fill and the messages they print. The fixture makes one
 * shared context current around each of its tests, because some of them start a core or ES context
 * of their own. Shader sources go through build, which captures standard error so that results and
 * messages can be checked together. The old-version test stands outside the fixture and works
 * through a child process.
 */
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/text/text_gl_support.h"
#include "text/glsl.h"
#include "text/texfont.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 64;

struct GlslTest : testing::Test {
  TextGlWorld *world = &text_gl_world();
  void SetUp() override {
    ASSERT_TRUE(world->ok);
    world->make_current();
    // The expected messages begin with "engine: ", so the name is set before each test.
    progname = "engine";
  }
  // A test that started its own OffscreenContext left the shared one not current; this brings it
  // back for whoever runs next.
  void TearDown() override { world->make_current(); }
};

// Builds a program from one version line and a body per stage; returns the
// program (0 on failure) and what was printed.
GLuint build(const char *version, const char *vertex, const char *fragment,
             std::string *err) {
  // GL joins the two strings into one source. The version comes first because #version must
  // precede all other code.
  const GLchar *vs[2] = {version, vertex};
  const GLchar *fs[2] = {version, fragment};
  // A value the call has to overwrite on success; on failure it is ignored and build returns 0.
  GLuint program = 12345;
  testing::internal::CaptureStderr();
  bool ok = glsl_CompileAndLinkShaders(2, vs, 2, fs, &program);
  *err = testing::internal::GetCapturedStderr();
  return ok ? program : 0;
}

// Has no #version line, since build puts one in front; the same body thus serves both version 130
// and 150.
constexpr const char *VERTEX = R"(
in vec2 Position;
uniform mat4 ProjMat;
void main() { gl_Position = ProjMat * vec4(Position, 0.0, 1.0); }
)";
constexpr const char *FRAGMENT = R"(
out vec4 FragColor;
void main() { FragColor = vec4(1.0, 0.0, 0.0, 1.0); }
)";

TEST_F(GlslTest, MesaCompatibilityContext) {
  int gl_major, gl_minor, glsl_major, glsl_minor;
  // Starts as the opposite of the expected answer, so a call that leaves it untouched fails the
  // test.
  bool gles = true;
  ASSERT_TRUE(glsl_GetGlAndGlslVersions(&gl_major, &gl_minor, &glsl_major,
                                        &glsl_minor, &gles));
  EXPECT_GE(gl_major, 3);
  EXPECT_GT(glsl_major, 0);
  EXPECT_FALSE(gles);
  EXPECT_FALSE(glsl_IsCoreProfile());
  // A compatibility context gets 130, where the core context further down gets 150.
  EXPECT_STREQ(glsl_GetGLSLVersionString(), "#version 130\n");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslTest, ProgramCompilesAndDraws) {
  std::string err;
  GLuint program = build(glsl_GetGLSLVersionString(), VERTEX, FRAGMENT, &err);
  ASSERT_NE(program, 0u) << err;
  EXPECT_EQ(err, "");

  // A quad over the left half of a 0..SIDE box, placed with the matrices.
  GLfloat m[16];
  // m is uninitialised until here, so this must come before the projection is applied.
  glsl_Identity(m);
  // Maps 0..64 to -1..1 on both axes: the quad's right edge at 32 lands on 0, the middle of the
  // viewport.
  glsl_Orthographic(m, 0, SIDE, 0, SIDE, -1, 1);
  const GLfloat quad[8] = {0, 0, SIDE / 2, 0, SIDE / 2, SIDE, 0, SIDE};
  glViewport(0, 0, SIDE, SIDE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "ProjMat"), 1, GL_FALSE, m);
  GLint position = glGetAttribLocation(program, "Position");
  ASSERT_GE(position, 0);
  // quad is passed as plain client memory, which a compatibility context accepts with no buffer
  // bound. The array must stay alive until the draw call.
  glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, quad);
  glEnableVertexAttribArray(static_cast<GLuint>(position));
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableVertexAttribArray(static_cast<GLuint>(position));
  glUseProgram(0);
  unsigned char left[4], right[4];
  // Samples x = 16 and x = 48 at height 32, one well inside each half: red from the shader on the
  // left, the black clear colour on the right.
  glReadPixels(SIDE / 4, SIDE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
  glReadPixels(3 * SIDE / 4, SIDE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
  EXPECT_EQ(left[0], 255);
  EXPECT_EQ(left[1], 0);
  EXPECT_EQ(right[0], 0);
  glDeleteProgram(program);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslTest, FailuresAreReported) {
  const char *version = glsl_GetGLSLVersionString();
  std::string err;
  EXPECT_EQ(build(version, "void main() { nonsense; }", FRAGMENT, &err), 0u);
  EXPECT_EQ(err.rfind("engine: ", 0), 0u) << err; // the driver's log first
  // The leading newline proves that this line follows other output instead of opening it.
  EXPECT_NE(err.find("\nengine: GLSL: vertex shader compilation failed\n"),
            std::string::npos) << err;

  // FragColor is not declared in this body, so the vertex stage compiles and the fragment stage
  // fails.
  EXPECT_EQ(build(version, VERTEX, "void main() { FragColor = 1; }", &err), 0u);
  EXPECT_NE(err.find("engine: GLSL: fragment shader compilation failed\n"),
            std::string::npos) << err;
  // The vertex shader is good here, so a message naming it would blame the wrong stage.
  EXPECT_EQ(err.find("vertex shader"), std::string::npos);

  // Both compile, but the fragment stage has no main: the link fails.
  EXPECT_EQ(build(version, VERTEX, "out vec4 FragColor;", &err), 0u);
  // A link failure is reported under this wording, with neither stage named as failing to compile.
  EXPECT_NE(err.find("engine: GLSL: shader attachment failed\n"), std::string::npos)
      << err;
  EXPECT_EQ(err.rfind("engine: ", 0), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslTest, CoreProfileContext) {
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                               EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  OffscreenContext core;
  ASSERT_TRUE(core.start(world->gl->gl.egl_display, EGL_OPENGL_API,
                         EGL_OPENGL_BIT, attributes, SIDE, SIDE));
  EXPECT_TRUE(glsl_IsCoreProfile());
  EXPECT_STREQ(glsl_GetGLSLVersionString(), "#version 150\n");
  std::string err;
  // Stops at linking: drawing in a core profile would also need a vertex array object and a
  // buffer.
  GLuint program = build("#version 150\n", VERTEX, FRAGMENT, &err);
  EXPECT_NE(program, 0u) << err;
  glDeleteProgram(program);
}

// On OpenGL ES 3 labels take the programmable path; the texture has one
// channel, and the text must still show.
TEST_F(GlslTest, LabelOnOpenGlEs3) {
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  OffscreenContext es;
  ASSERT_TRUE(es.start(world->gl->gl.egl_display, EGL_OPENGL_ES_API,
                       EGL_OPENGL_ES3_BIT, attributes, 320, 120));
  int gl_major, gl_minor, glsl_major, glsl_minor;
  bool gles = false;
  ASSERT_TRUE(glsl_GetGlAndGlslVersions(&gl_major, &gl_minor, &glsl_major,
                                        &glsl_minor, &gles));
  EXPECT_TRUE(gles);
  EXPECT_EQ(gl_major, 3);
  EXPECT_STREQ(glsl_GetGLSLVersionString(), "#version 300 es\n");

  // Put in place before the font is loaded. The resources outlast the test, so its last line turns
  // both flags off again.
  text_put_resources({"engine.titleFont: DejaVu Sans 18",
                      "engine.prefersGLSL: true",
                      "engine.texFontOmitDropShadow: true"});
  // Loaded while the ES context is current, since GL textures belong to the context they are made
  // in.
  TextureFontRecord *font = load_texture_font(world->tk.dpy, "titleFont");
  glViewport(0, 0, 320, 120);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  print_texture_label(world->tk.dpy, font, 320, 120, TEXTURE_LABEL_CENTER, "ES label");
  EXPECT_TRUE(font->shaders_active);
  EXPECT_FALSE(font->has_vertex_array); // ES has no profiles: vertex array 0
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  std::vector<unsigned char> pixels(320 * 120 * 4);
  glReadPixels(0, 0, 320, 120, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int lit = 0;
  // Counts near-white pixels on the black background. Green and blue are tested too, because a
  // one-channel red texture used directly as colour would give red text.
  for (size_t i = 0; i < pixels.size(); i += 4)
    lit += pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] > 200;
  EXPECT_GT(lit, 100);
  // Freed before es goes out of scope, while the context that owns its GL objects is still
  // current.
  free_texture_font(font);
  text_put_resources({"engine.prefersGLSL: false", "engine.texFontOmitDropShadow: false"});
}

// Mesa reports GL 2.0 when the environment says so at start-up, so the
// check runs in a child: this program again, running only the half below.
TEST(GlslOldContext, OldVersionsAreUnsupported) {
  // The variable marks the child's half. If the whole test run already has it set, this branch is
  // taken directly and no child is started.
  if (getenv("MESA_GL_VERSION_OVERRIDE")) {
    ASSERT_TRUE(text_gl_world().ok);
    text_gl_world().make_current();
    progname = "engine";
    // This call also prints the message that the parent looks for in the child's standard error.
    EXPECT_EQ(glsl_GetGLSLVersionString(), nullptr);
    return;
  }
  RunOptions options;
  // The link is resolved after the fork, when the child is still this same executable, so it
  // starts the test program again wherever that lies.
  options.program = "/proc/self/exe";
  options.args = {"--gtest_filter=GlslOldContext.OldVersionsAreUnsupported"};
  options.env = {"MESA_GL_VERSION_OVERRIDE=2.0"};
  options.timeout_seconds = 60;
  RunResult child = run_program(options);
  // The child's standard output holds its own test report, which explains a failure. A zero status
  // alone could also come from a filter that matched no test, so the message is checked as well.
  EXPECT_EQ(child.status, 0) << child.out;
  // The text stops at "GLSL=" because that version is left open; only the forced GL version is
  // fixed.
  EXPECT_NE(without_mesa_noise(child.err)
                .find("engine: Unsupported OpenGL version: GL=2.0, GLSL="),
            std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find(" GLES3=0\n"), std::string::npos) << child.err;
}

} // namespace
