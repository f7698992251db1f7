#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/primitives.h"
#include "tests/engine/engine_gl_support.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

// --- Watching the program's own code for allocations and trigonometry ------
//
// The test program interposes sin and cos and, unless AddressSanitizer
// owns the allocator, malloc and operator new. While armed they count the
// calls whose caller lies in this executable's own code (the program's
// libraries are linked in statically), so that the GL driver's allocations
// inside glBegin/glEnd do not count.

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_TEST_ASAN 1
#endif
#endif

extern "C" char __executable_start[];
extern "C" char etext[];

namespace {

std::atomic<bool> watching{false};
std::atomic<long> own_allocations{0};
std::atomic<long> own_trig_calls{0};

bool from_program(const void *caller) {
  return caller >= static_cast<const void *>(__executable_start) &&
         caller < static_cast<const void *>(etext);
}

void note_allocation(const void *caller) {
  if (watching.load(std::memory_order_relaxed) && from_program(caller))
    own_allocations.fetch_add(1, std::memory_order_relaxed);
}

void note_trig(const void *caller) {
  if (watching.load(std::memory_order_relaxed) && from_program(caller))
    own_trig_calls.fetch_add(1, std::memory_order_relaxed);
}

template <typename F> F next_symbol(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

#ifndef ENGINE_TEST_ASAN
// AddressSanitizer brings its own allocator, which is left alone.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

extern "C" void *malloc(size_t size) noexcept {
  note_allocation(__builtin_return_address(0));
  return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) noexcept {
  note_allocation(__builtin_return_address(0));
  return __libc_calloc(count, size);
}
extern "C" void *realloc(void *p, size_t size) noexcept {
  note_allocation(__builtin_return_address(0));
  return __libc_realloc(p, size);
}
extern "C" void free(void *p) noexcept { __libc_free(p); }

// Straight to the allocator, so that the malloc hook does not count every
// C++ allocation in the process as made from here.
void *raw_allocate(size_t size) {
  void *p = __libc_malloc(size ? size : 1);
  if (!p)
    std::abort();
  return p;
}

void *operator new(size_t size) {
  note_allocation(__builtin_return_address(0));
  return raw_allocate(size);
}
void *operator new[](size_t size) {
  note_allocation(__builtin_return_address(0));
  return raw_allocate(size);
}
void operator delete(void *p) noexcept { __libc_free(p); }
void operator delete[](void *p) noexcept { __libc_free(p); }
void operator delete(void *p, size_t) noexcept { __libc_free(p); }
void operator delete[](void *p, size_t) noexcept { __libc_free(p); }
#endif

extern "C" double sin(double x) noexcept {
  note_trig(__builtin_return_address(0));
  static auto real = next_symbol<double (*)(double)>("sin");
  return real(x);
}
extern "C" double cos(double x) noexcept {
  note_trig(__builtin_return_address(0));
  static auto real = next_symbol<double (*)(double)>("cos");
  return real(x);
}
extern "C" void sincos(double x, double *s, double *c) noexcept {
  note_trig(__builtin_return_address(0));
  static auto real = next_symbol<void (*)(double, double *, double *)>("sincos");
  real(x, s, c);
}
extern "C" float sinf(float x) noexcept {
  note_trig(__builtin_return_address(0));
  static auto real = next_symbol<float (*)(float)>("sinf");
  return real(x);
}
extern "C" float cosf(float x) noexcept {
  note_trig(__builtin_return_address(0));
  static auto real = next_symbol<float (*)(float)>("cosf");
  return real(x);
}
extern "C" void sincosf(float x, float *s, float *c) noexcept {
  note_trig(__builtin_return_address(0));
  static auto real = next_symbol<void (*)(float, float *, float *)>("sincosf");
  real(x, s, c);
}

namespace {

struct Watch {
  Watch() {
    own_allocations = 0;
    own_trig_calls = 0;
    watching = true;
  }
  ~Watch() { watching = false; }
};

// --- Geometry read back through GL feedback --------------------------------

// Feedback reports window coordinates; an orthographic view of this cube on
// a 1000-pixel viewport maps them back to model coordinates.
constexpr float VIEW_HALF_SIZE = 20.0f;
constexpr float VIEWPORT_SIZE = 1000.0f;
constexpr float EPS = 1e-3f;

struct Vertex {
  float x, y, z;
  float light; // red channel after lighting (1 when lighting is off)
};
using Triangle = std::array<Vertex, 3>;

struct Capture {
  std::vector<Triangle> triangles;
  int other_tokens = 0; // anything that is not a triangle
};

template <typename Draw> Capture capture(Draw draw) {
  static std::vector<GLfloat> buffer(1 << 22);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR,
                   buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  GLint n = glRenderMode(GL_RENDER);
  Capture out;
  if (n < 0) {
    ADD_FAILURE() << "feedback buffer overflow";
    return out;
  }
  const auto model = [](const GLfloat *v) {
    const float s = VIEW_HALF_SIZE;
    return Vertex{(2.0f * v[0] / VIEWPORT_SIZE - 1.0f) * s,
                  (2.0f * v[1] / VIEWPORT_SIZE - 1.0f) * s,
                  (1.0f - 2.0f * v[2]) * s, v[3]};
  };
  for (GLint i = 0; i < n;) {
    GLint token = static_cast<GLint>(buffer[i++]);
    if (token != GL_POLYGON_TOKEN) {
      out.other_tokens++;
      break;
    }
    int count = static_cast<int>(buffer[i++]);
    if (count != 3) {
      out.other_tokens++;
      break;
    }
    Triangle t;
    for (int v = 0; v < 3; v++, i += 7)
      t[v] = model(&buffer[i]);
    out.triangles.push_back(t);
  }
  return out;
}

// Sine and cosine tables as the mode fills them.
void fill_tables(EngineState *state) {
  state->sin_table[0] = 0.0f;
  state->cos_table[0] = 1.0f;
  for (int k = 1; k < ENGINE_ANGLE_TABLE_SIZE; k++) {
    float radians = static_cast<float>(k) / 57.29578f;
    state->sin_table[k] = static_cast<float>(std::sin(double(radians)));
    state->cos_table[k] = static_cast<float>(std::cos(double(radians)));
  }
}

std::unique_ptr<EngineState> make_state(int width, int height) {
  auto state = std::make_unique<EngineState>();
  fill_tables(state.get());
  state->viewport_width = width;
  state->viewport_height = height;
  return state;
}

bool near(float a, float b) { return std::fabs(a - b) < EPS; }

// A tube's placement, as the tests describe it.
struct TubeShape {
  float x, y, z, length, outer, inner;
};

float radius_of(const TubeShape &s, const Vertex &v) {
  return std::hypot(v.y - s.y, v.z - s.z);
}

// Whole degrees, measured from +z towards +y as the tube's angles are.
int angle_of(const TubeShape &s, const Vertex &v) {
  double a = std::atan2(double(v.y - s.y), double(v.z - s.z)) * 180.0 / M_PI;
  int d = static_cast<int>(std::lround(a));
  return (d % 360 + 360) % 360;
}

// What a tube's triangles are, told apart by where their corners lie.
struct TubeParts {
  int outer_wall = 0, inner_wall = 0, side = 0;
  int near_ring = 0, far_ring = 0;
  std::map<float, int> discs; // x of the disc -> triangles
  int unknown = 0;
  std::set<int> outer_angles; // angles of the outer rim points
};

TubeParts classify(const TubeShape &s, const Capture &c) {
  TubeParts parts;
  const float x0 = s.x, x1 = s.x + s.length;
  for (const Triangle &t : c.triangles) {
    bool at_x0 = false, at_x1 = false, other_x = false;
    bool at_axis = false, at_outer = false, at_inner = false, off_radius = false;
    for (const Vertex &v : t) {
      if (near(v.x, x0))
        at_x0 = true;
      else if (near(v.x, x1))
        at_x1 = true;
      else
        other_x = true;
      float r = radius_of(s, v);
      if (near(r, 0.0f))
        at_axis = true;
      else if (near(r, s.outer)) {
        at_outer = true;
        parts.outer_angles.insert(angle_of(s, v));
      } else if (near(r, s.inner))
        at_inner = true;
      else
        off_radius = true;
    }
    const bool same_x = near(t[0].x, t[1].x) && near(t[1].x, t[2].x);
    if (off_radius)
      parts.unknown++;
    else if (same_x && at_axis && at_outer && !at_inner)
      parts.discs[t[0].x]++;
    else if (other_x)
      parts.unknown++;
    else if (at_x0 && at_x1)
      (at_outer && !at_inner && !at_axis)   ? parts.outer_wall++
      : (at_inner && !at_outer && !at_axis) ? parts.inner_wall++
                                            : parts.side++;
    else if (at_outer && at_inner && !at_axis)
      at_x0 ? parts.near_ring++ : parts.far_ring++;
    else
      parts.unknown++;
  }
  return parts;
}

std::set<int> angles_mod_360(int start, int end, int step) {
  std::set<int> out;
  for (int a = start;; a += step) {
    out.insert(a % 360);
    if (a > end)
      break;
  }
  return out;
}

class PrimitivesGl : public ::testing::Test {
protected:
  void SetUp() override {
    gl = engine_test_gl();
    ASSERT_NE(gl, nullptr) << "no GL context";
    glViewport(0, 0, int(VIEWPORT_SIZE), int(VIEWPORT_SIZE));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float s = VIEW_HALF_SIZE;
    glOrtho(-s, s, -s, s, -s, s);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    state = make_state(640, 480);
  }
  void TearDown() override {
    if (!gl)
      return;
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_NORMALIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, gl->width, gl->height);
  }

  // Lights faces whose normal points along direction with full red, faces
  // turned away with none, and in between as the cosine: the red of a
  // vertex then reads its normal's component along direction.
  void light_along(float dx, float dy, float dz) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const GLfloat black[] = {0, 0, 0, 1}, white[] = {1, 1, 1, 1};
    const GLfloat direction[] = {dx, dy, dz, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
  }

  Capture tube(const TubeShape &s, int ends, int start, int end,
               int32_t *faces) {
    return capture([&] {
      *faces = engine_tube(state.get(), s.x, s.y, s.z, s.length, s.outer,
                           s.inner, ends, start, end);
    });
  }

  TestGlContext *gl = nullptr;
  std::unique_ptr<EngineState> state;
};

} // namespace

// --- Segment step ----------------------------------------------------------

TEST(TubeStep, FollowsTheLargerWindowSide) {
  struct Case {
    int width, height;
    float radius;
    int step;
  } cases[] = {
      {150, 100, 3.0f, 9},     // below 200 pixels: k stays 40
      {640, 480, 3.0f, 9},
      {480, 640, 1.0f, 9},     // portrait: the height counts
      {2799, 100, 3.0f, 9},    // 13 x 3 = 39 -> 40
      {2800, 100, 3.0f, 8},    // 14 x 3 = 42 -> 360 / 42
      {3840, 2160, 3.0f, 6},   // 19 x 3 = 57 -> 58 -> 6
      {3840, 2160, 0.3f, 9},
      {3840, 2160, 0.0f, 9},
      {3840, 2160, -2.0f, 9},  // a negative radius gives the coarsest step
      {24000, 100, 3.0f, 1},   // 120 x 3 = 360 -> 1
  };
  for (const Case &c : cases)
    EXPECT_EQ(engine_tube_step(c.width, c.height, c.radius), c.step)
        << c.width << "x" << c.height << " radius " << c.radius;
}

// Past 360 segments integer division gives a step of 0, which would walk
// the rim for ever; such sizes keep 1 degree.
TEST(TubeStep, HugeWindowsKeepOneDegree) {
  struct Case {
    int width, height;
    float radius;
  } cases[] = {
      {24200, 100, 3.0f},   // 121 x 3 = 363 -> 364 -> 0
      {100, 24200, 3.0f},
      {30000, 30000, 3.0f},
      {2147483647, 1, 3.0f},
      {640, 480, 1e30f},    // would overflow the integer conversion
      {640, 480, INFINITY},
      {640, 480, NAN},
  };
  for (const Case &c : cases)
    EXPECT_EQ(engine_tube_step(c.width, c.height, c.radius), 1)
        << c.width << "x" << c.height << " radius " << c.radius;
}

// --- Tubes -----------------------------------------------------------------

// Every end style, solid and hollow, full circle and sector: the count
// returned, and what the emitted triangles are (each quad reaches feedback
// as two triangles, degenerate ones included).
TEST_F(PrimitivesGl, TubeFaceCountsAndPartsForEveryStyle) {
  struct Case {
    const char *what;
    int ends;
    float outer, inner;
    int start, end;
    int faces;
    // expected quads (outer, inner, near ring, far ring, sides) and disc
    // triangles at x0, at x1 and beyond x1
    int outer_wall, inner_wall, near_ring, far_ring, sides;
    int near_disc, far_disc, crown_disc;
  } cases[] = {
      {"solid rod", TUBE_SOLID, 1.0f, 0.7f, 0, 360, 126, 42, 0, 0, 0, 0, 42, 42, 0},
      {"solid band", TUBE_OPEN, 1.0f, 1.0f, 0, 360, 42, 42, 0, 0, 0, 0, 0, 0, 0},
      {"equal radii, near closed", TUBE_NEAR_CLOSED, 1.0f, 1.0f, 0, 360, 126, 42, 0, 0, 0, 0, 42, 42, 0},
      {"inner above outer is solid", TUBE_FAR_CLOSED, 1.0f, 1.5f, 0, 360, 126, 42, 0, 0, 0, 0, 42, 42, 0},
      {"hollow pipe", TUBE_OPEN, 1.0f, 0.7f, 0, 360, 168, 42, 42, 42, 42, 0, 0, 0, 0},
      {"cup open at the far end", TUBE_NEAR_CLOSED, 1.0f, 0.7f, 0, 360, 168, 42, 42, 0, 42, 0, 42, 0, 0},
      {"cup open at the near end", TUBE_FAR_CLOSED, 1.0f, 0.7f, 0, 360, 168, 42, 42, 42, 0, 0, 0, 0, 42},
      // 60..120 visits 60, 69, ... 123: N = 8
      {"solid sector", TUBE_SOLID, 2.0f, 2.0f, 60, 120, 26, 8, 0, 0, 0, 2, 8, 8, 0},
      {"solid open sector", TUBE_OPEN, 2.0f, 2.0f, 60, 120, 10, 8, 0, 0, 0, 2, 0, 0, 0},
      // 0..90 visits 0 .. 99: N = 12
      {"hollow open sector", TUBE_OPEN, 2.0f, 1.0f, 0, 90, 50, 12, 12, 12, 12, 2, 0, 0, 0},
      {"hollow near-closed sector", TUBE_NEAR_CLOSED, 2.0f, 1.0f, 0, 90, 50, 12, 12, 0, 12, 2, 12, 0, 0},
      {"hollow far-closed sector", TUBE_FAR_CLOSED, 2.0f, 1.0f, 0, 90, 50, 12, 12, 12, 0, 2, 0, 0, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TubeShape s = {-1.0f, 0.5f, -0.25f, 2.0f, c.outer, c.inner};
    int32_t faces = 0;
    Capture cap = tube(s, c.ends, c.start, c.end, &faces);
    EXPECT_EQ(faces, c.faces);
    EXPECT_EQ(cap.other_tokens, 0);
    TubeParts p = classify(s, cap);
    EXPECT_EQ(p.unknown, 0);
    EXPECT_EQ(p.outer_wall, 2 * c.outer_wall);
    EXPECT_EQ(p.inner_wall, 2 * c.inner_wall);
    EXPECT_EQ(p.near_ring, 2 * c.near_ring);
    EXPECT_EQ(p.far_ring, 2 * c.far_ring);
    EXPECT_EQ(p.side, 2 * c.sides);
    std::map<float, int> discs;
    const float x0 = s.x, x1 = s.x + s.length, crown = x1 + 0.01f;
    for (auto [x, n] : p.discs)
      discs[near(x, x0) ? x0 : near(x, x1) ? x1 : near(x, crown) ? crown : x] += n;
    std::map<float, int> expected;
    if (c.near_disc)
      expected[x0] = c.near_disc;
    if (c.far_disc)
      expected[x1] = c.far_disc;
    if (c.crown_disc)
      expected[crown] = c.crown_disc;
    EXPECT_EQ(discs, expected);
    EXPECT_EQ(p.outer_angles, angles_mod_360(c.start, c.end, 9));
  }
}

// The rim follows the window: 6 degrees and N = 62 in a 3,840-pixel window
// for radius 3, 1 degree and N = 362 in a 24,200-pixel one (where the step
// used to be 0 and the tube never ended).
TEST_F(PrimitivesGl, TubeStepFollowsTheViewport) {
  struct Case {
    int width, height, step, n;
  } cases[] = {
      {150, 120, 9, 42},
      {3840, 2160, 6, 62},
      {24200, 100, 1, 362},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    state->viewport_width = c.width;
    state->viewport_height = c.height;
    const TubeShape s = {0.0f, 0.0f, 0.0f, 1.0f, 3.0f, 3.0f};
    int32_t faces = 0;
    Capture cap = tube(s, TUBE_SOLID, 0, 360, &faces);
    EXPECT_EQ(faces, 3 * c.n);
    TubeParts p = classify(s, cap);
    EXPECT_EQ(p.unknown, 0);
    EXPECT_EQ(p.outer_wall, 2 * c.n);
    EXPECT_EQ(p.outer_angles, angles_mod_360(0, 360, c.step));
  }
}

// A solid tube of length 0 used to lay end discs at x0 for ever. It now
// gives the two discs a positive length would, both at x0: one facing -x,
// one +x. A negative length keeps its walls (x1 below x0) and no discs.
TEST_F(PrimitivesGl, TubeLengthZeroAndNegative) {
  light_along(1, 0, 0);
  const TubeShape flat = {2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  int32_t faces = 0;
  Capture cap = tube(flat, TUBE_SOLID, 0, 360, &faces);
  EXPECT_EQ(faces, 126);
  int facing_plus = 0, facing_minus = 0, walls = 0;
  for (const Triangle &t : cap.triangles) {
    bool axis = false;
    for (const Vertex &v : t) {
      EXPECT_NEAR(v.x, 2.0f, EPS);
      axis = axis || near(radius_of(flat, v), 0.0f);
    }
    if (!axis)
      walls++;
    else if (near(t[0].light, 1.0f))
      facing_plus++;
    else if (near(t[0].light, 0.0f))
      facing_minus++;
  }
  EXPECT_EQ(walls, 2 * 42);
  EXPECT_EQ(facing_plus, 42);
  EXPECT_EQ(facing_minus, 42);

  glDisable(GL_LIGHTING);
  // As the shrinking flash disc has it: size below 0.
  const TubeShape back = {8.0f, 0.0f, 0.0f, -0.15f, 0.45f, 0.45f};
  cap = tube(back, TUBE_SOLID, 0, 360, &faces);
  EXPECT_EQ(faces, 42);
  TubeParts p = classify(back, cap);
  EXPECT_EQ(p.outer_wall, 2 * 42);
  EXPECT_TRUE(p.discs.empty());
  EXPECT_EQ(p.unknown, 0);

  // An endless rod used to loop for ever as well.
  faces = 0;
  capture([&] {
    faces = engine_tube(state.get(), 0, 0, 0, INFINITY, 1, 1, TUBE_SOLID, 0, 360);
  });
  EXPECT_EQ(faces, 126);
}

// Normals, read from how a light along one axis lights each vertex: walls
// point away from the axis (inner walls towards it), rings and discs along
// their end's axis direction.
TEST_F(PrimitivesGl, TubeNormals) {
  const TubeShape s = {-1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.6f};
  int32_t faces = 0;

  // Light along +z: outer wall vertex at angle a gets max(0, cos a), inner
  // wall vertex max(0, -cos a).
  light_along(0, 0, 1);
  Capture cap = tube(s, TUBE_OPEN, 0, 360, &faces);
  int checked = 0;
  for (const Triangle &t : cap.triangles) {
    bool same_x = near(t[0].x, t[1].x) && near(t[1].x, t[2].x);
    if (same_x)
      continue; // rings
    for (const Vertex &v : t) {
      float r = radius_of(s, v);
      float c = (v.z - s.z) / r;
      float expected = near(r, s.outer) ? std::max(0.0f, c) : std::max(0.0f, -c);
      EXPECT_NEAR(v.light, expected, 0.01f) << "radius " << r;
      checked++;
    }
  }
  EXPECT_EQ(checked, 2 * 2 * 42 * 3);

  // Light along +x: the near ring faces -x, the far ring +x; the discs of
  // a rod face outwards; a cup's disc faces +x.
  light_along(1, 0, 0);
  struct Case {
    int ends;
    float inner;
    int lit_x0, dark_x0, lit_x1, dark_x1; // triangles at either end
  } cases[] = {
      {TUBE_OPEN, 0.6f, 0, 84, 84, 0},
      {TUBE_SOLID, 0.6f, 0, 42, 42, 0},
      {TUBE_NEAR_CLOSED, 0.6f, 42, 0, 84, 0},
      {TUBE_FAR_CLOSED, 0.6f, 0, 84, 42, 0}, // the crown, just past x1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ends);
    TubeShape shape = s;
    shape.inner = c.inner;
    cap = tube(shape, c.ends, 0, 360, &faces);
    int lit_x0 = 0, dark_x0 = 0, lit_x1 = 0, dark_x1 = 0, mixed = 0;
    for (const Triangle &t : cap.triangles) {
      if (!(near(t[0].x, t[1].x) && near(t[1].x, t[2].x)))
        continue;
      bool lit = near(t[0].light, 1.0f) && near(t[1].light, 1.0f) &&
                 near(t[2].light, 1.0f);
      bool dark = near(t[0].light, 0.0f) && near(t[1].light, 0.0f) &&
                  near(t[2].light, 0.0f);
      bool at_x0 = near(t[0].x, s.x);
      if (!lit && !dark)
        mixed++;
      else
        (at_x0 ? (lit ? lit_x0 : dark_x0) : (lit ? lit_x1 : dark_x1))++;
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(lit_x0, c.lit_x0);
    EXPECT_EQ(dark_x0, c.dark_x0);
    EXPECT_EQ(lit_x1, c.lit_x1);
    EXPECT_EQ(dark_x1, c.dark_x1);
  }
}

// A sector's end face faces onward, past its last angle: for 0..81 the
// last visited angle is 90 (+y), where onward is -z.
TEST_F(PrimitivesGl, SectorEndFaceNormal) {
  const TubeShape s = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  int32_t faces = 0;
  light_along(0, 0, -1);
  Capture cap = tube(s, TUBE_OPEN, 0, 81, &faces);
  EXPECT_EQ(faces, 11 + 2);
  int end_face = 0;
  for (const Triangle &t : cap.triangles) {
    bool all_at_90 = true, axis = false;
    for (const Vertex &v : t) {
      if (near(radius_of(s, v), 0.0f))
        axis = true;
      else if (angle_of(s, v) != 90)
        all_at_90 = false;
    }
    if (axis && all_at_90) {
      end_face++;
      for (const Vertex &v : t)
        EXPECT_NEAR(v.light, 1.0f, 0.01f);
    }
  }
  EXPECT_EQ(end_face, 2);
}

TEST_F(PrimitivesGl, TubeLeavesMatrixAndBatchesClosed) {
  glTranslatef(1, 2, 3);
  GLfloat before[16], after[16];
  GLint depth_before = 0, depth_after = 0;
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
  engine_tube(state.get(), 0, 0, 0, 1, 1, 0.5f, TUBE_FAR_CLOSED, 0, 90);
  engine_crank_web(state.get(), 0);
  engine_box(0, 0, 0, 1, 1, 1);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(depth_after, depth_before);
  EXPECT_TRUE(std::equal(before, before + 16, after));
}

TEST(TubePreconditions, AnglesOutsideTheTablesAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto state = make_state(640, 480);
  EngineState *s = state.get();
  EXPECT_DEATH(engine_tube(s, 0, 0, 0, 1, 1, 1, TUBE_SOLID, 0, 711), "");
  EXPECT_DEATH(engine_tube(s, 0, 0, 0, 1, 1, 1, TUBE_SOLID, 90, 60), "");
  EXPECT_DEATH(engine_tube(s, 0, 0, 0, 1, 1, 1, TUBE_SOLID, -9, 60), "");
}

// --- Box and crank web ------------------------------------------------------

TEST_F(PrimitivesGl, BoxFacesInOrderWithTheirNormals) {
  struct Case {
    float x, y, z, w, h, d;
  } boxes[] = {
      {1, 2, 3, 4, 5, 6},
      {-1, -2, 0.5f, 0.2f, 1.8f, -1.0f}, // negative depth: z to z + 1
  };
  // Face order front, back, top, bottom, left, right; the plane each lies
  // in and the direction its normal points.
  struct Face {
    int axis; // 0 x, 1 y, 2 z
    bool far; // at x + width, y + height or z - depth
    float normal[3];
  } faces[] = {
      {2, false, {0, 0, 1}}, {2, true, {0, 0, -1}}, {1, true, {0, 1, 0}},
      {1, false, {0, -1, 0}}, {0, false, {-1, 0, 0}}, {0, true, {1, 0, 0}},
  };
  for (const Case &b : boxes) {
    const float plane[3][2] = {
        {b.x, b.x + b.w}, {b.y, b.y + b.h}, {b.z, b.z - b.d}};
    for (const Face &light : faces) {
      light_along(light.normal[0], light.normal[1], light.normal[2]);
      Capture cap = capture([&] { engine_box(b.x, b.y, b.z, b.w, b.h, b.d); });
      ASSERT_EQ(cap.triangles.size(), 12u);
      for (int f = 0; f < 6; f++) {
        const bool facing = &faces[f] == &light;
        for (int half = 0; half < 2; half++)
          for (const Vertex &v : cap.triangles[2 * f + half]) {
            const float coords[3] = {v.x, v.y, v.z};
            EXPECT_NEAR(coords[faces[f].axis], plane[faces[f].axis][faces[f].far], EPS)
                << "face " << f;
            for (int a = 0; a < 3; a++)
              EXPECT_TRUE(near(coords[a], plane[a][0]) || near(coords[a], plane[a][1]));
            EXPECT_NEAR(v.light, facing ? 1.0f : 0.0f, 0.01f) << "face " << f;
          }
      }
    }
  }
}

// A slab plus the counterweight sector: 6 + 8 walls + 2 sides + 16 disc
// triangles = 32 at the 9-degree step.
TEST_F(PrimitivesGl, CrankWeb) {
  int32_t faces = 0;
  Capture cap = capture([&] { faces = engine_crank_web(state.get(), 3.3f); });
  EXPECT_EQ(faces, 32);
  ASSERT_EQ(cap.triangles.size(), 12u + 2 * (8 + 2) + 16);
  // The slab: x 3.3..3.5, y -1.4..0.4, z -0.5..0.5.
  for (int i = 0; i < 12; i++)
    for (const Vertex &v : cap.triangles[i]) {
      EXPECT_TRUE(near(v.x, 3.3f) || near(v.x, 3.5f));
      EXPECT_TRUE(near(v.y, -1.4f) || near(v.y, 0.4f));
      EXPECT_TRUE(near(v.z, -0.5f) || near(v.z, 0.5f));
    }
  // The sector about y = -0.5, radius 2, on the +y side opposite the pin.
  Capture sector;
  sector.triangles.assign(cap.triangles.begin() + 12, cap.triangles.end());
  const TubeShape s = {3.3f, -0.5f, 0.0f, 0.2f, 2.0f, 2.0f};
  TubeParts p = classify(s, sector);
  EXPECT_EQ(p.unknown, 0);
  EXPECT_EQ(p.outer_wall, 16);
  EXPECT_EQ(p.side, 4);
  EXPECT_EQ(p.outer_angles, (std::set<int>{60, 69, 78, 87, 96, 105, 114, 123}));
  for (const Triangle &t : sector.triangles)
    for (const Vertex &v : t)
      EXPECT_GE(v.y, -0.5f - EPS);
}

// --- Nothing allocated, no trigonometry, while drawing ----------------------

TEST_F(PrimitivesGl, DrawingNeitherAllocatesNorCallsSinOrCos) {
  // The watch itself must see what it is meant to see.
  {
    void *(*volatile alloc)(size_t) = std::malloc;
    double (*volatile sine)(double) = std::sin;
    Watch watch;
    void *p = alloc(32);
    volatile double x = sine(0.5);
    (void)x;
    std::free(p);
    int *q = new int(3);
    delete q;
#ifndef ENGINE_TEST_ASAN
    EXPECT_GT(own_allocations.load(), 0);
#endif
    EXPECT_GT(own_trig_calls.load(), 0);
  }
  state->viewport_width = 3840;
  const auto draw = [&] {
    int32_t total = 0;
    for (int ends : {TUBE_OPEN, TUBE_NEAR_CLOSED, TUBE_FAR_CLOSED, TUBE_SOLID}) {
      total += engine_tube(state.get(), 0, 0, 0, 1, 3, 2.5f, ends, 0, 360);
      total += engine_tube(state.get(), 0, 0, 0, 1, 3, 3, ends, 30, 300);
    }
    total += engine_tube(state.get(), 0, 0, 0, 0, 1, 1, TUBE_SOLID, 0, 360);
    total += engine_crank_web(state.get(), 0);
    engine_box(0, 0, 0, 1, 2, 3);
    glFinish();
    return total;
  };
  // The first draw lets the driver build its code for these primitives
  // (llvmpipe's LLVM calls into C++ library code that this program exports,
  // which the watch cannot tell from the program's own).
  const int32_t first = draw();
  {
    Watch watch;
    EXPECT_EQ(draw(), first);
    EXPECT_EQ(own_allocations.load(), 0);
    EXPECT_EQ(own_trig_calls.load(), 0);
  }
  EXPECT_GT(first, 0);
#ifdef ENGINE_TEST_ASAN
  std::printf("note: allocations are not watched under AddressSanitizer\n");
#endif
}
