// Labels over a GL frame: one textured quad per string from a small
// most-recently-used cache of string textures, drawn either with the fixed
// pipeline or with a small shader program built on first use, leaving the
// caller's GL state as it was.
#include "text/texfont.h"

#include "gl/gl_setup.h"
#include "text/glsl.h"

#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// Shader source lines are padded to this width, so that the driver's logs
// line up.
constexpr int SHADER_LINE_WIDTH = 73;

// There is no #version line here: set_up_shaders passes it as a separate string in front. It also
// looks up the attributes and uniforms by spelling, so a rename has to be made in both places.
constexpr const char *VERTEX_SHADER_LINES[] = {
    "#ifdef GL_ES",
    "precision highp float;",
    "precision highp int;",
    "precision highp sampler2D;",
    "#endif",
    "",
    "#if __VERSION__ <= 120",
    "attribute vec2 VertexCoord;",
    "attribute vec2 VertexTex;",
    "varying vec2 TexCoord;",
    "varying vec4 Color;",
    "#else",
    "in vec2 VertexCoord;",
    "in vec2 VertexTex;",
    "out vec2 TexCoord;",
    "out vec4 Color;",
    "#endif",
    "uniform mat4 ProjMat;",
    "uniform vec4 FontColor;",
    "void main(void)",
    "{",
    "  gl_Position = ProjMat*vec4(VertexCoord,0.0,1.0);",
    "  TexCoord = VertexTex;",
    "  Color = FontColor;",
    "}",
};

// The texture has one channel (GL_R8), so every branch, OpenGL ES included,
// takes all four factors from red.
constexpr const char *FRAGMENT_SHADER_LINES[] = {
    "#ifdef GL_ES",
    "precision highp float;",
    "precision highp int;",
    "precision highp sampler2D;",
    "#endif",
    "",
    "#if __VERSION__ <= 120",
    "varying vec4 Color;",
    "varying vec2 TexCoord;",
    "#else",
    "in vec4 Color;",
    "in vec2 TexCoord;",
    "out vec4 FragColor;",
    "#endif",
    "uniform sampler2D TexSampler;",
    "void main(void)",
    "{",
    "  const float MinAlpha = 0.01;",
    "  const float LODBias = 0.25;",
    "  if (Color.a <= MinAlpha)",
    "    discard;",
    "#if __VERSION__ <= 120",
    "  gl_FragColor = Color*texture2D(TexSampler,TexCoord.st,LODBias).rrrr;",
    "#else",
    "#ifdef GL_ES",
    "  FragColor = Color*texture(TexSampler,TexCoord.st,LODBias).rrrr;",
    "#else",
    "  FragColor = Color*texture(TexSampler,TexCoord.st,LODBias).rrrr;",
    "#endif",
    "#endif",
    "}",
};

// Two triangles over quad_for's corners, both counter-clockwise: bottom left, bottom right, top
// right, then top right, top left, bottom left. The type must match the GL_UNSIGNED_INT given to
// glDrawElements.
constexpr GLuint QUAD_INDICES[6] = {0, 1, 2, 2, 3, 0};

// Drop-shadow displacements in drawing order; the last is the text itself.
struct ShadowPass {
  int dx, dy;
};
// print_texture_label tells the text pass by dx being 0, so no shadow may have dx 0, and the text
// must stay last to lie on top.
constexpr ShadowPass SHADOW_PASSES[5] = {
    {-1, -1}, {-1, +1}, {+1, +1}, {+1, -1}, {0, 0}};

std::string shader_text(const char *const *lines, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    std::string padded = lines[i];
    if (padded.size() < SHADER_LINE_WIDTH)
      padded.resize(SHADER_LINE_WIDTH, ' ');
    text += padded;
    text += '\n';
  }
  return text;
}

// Builds the program and its buffers. Every way out sets shader_tried, so a failure is not
// repeated at each label; shaders_active is 0 then and the fixed pipeline draws.
void set_up_shaders(TextureFontRecord *font) {
  font->shaders_active = 0;
  font->has_vertex_array = 0;
  font->vertex_array = 0;

  int gl_major, gl_minor, glsl_major, glsl_minor;
  bool is_gles;
  const char *version_line = nullptr;
  if (glsl_GetGlAndGlslVersions(&gl_major, &gl_minor, &glsl_major, &glsl_minor,
                                &is_gles))
    version_line = glsl_GetGLSLVersionString();
  if (!version_line) {
    font->shader_tried = 1;
    return;
  }

  const std::string vertex_text = shader_text(VERTEX_SHADER_LINES, std::size(VERTEX_SHADER_LINES));
  const std::string fragment_text = shader_text(FRAGMENT_SHADER_LINES, std::size(FRAGMENT_SHADER_LINES));
  // GLSL wants #version ahead of other code, so it is the first of the two strings. The
  // std::string objects have to live until the compile call returns, as only their pointers are
  // passed.
  const GLchar *vertex_sources[2] = {version_line, vertex_text.c_str()};
  const GLchar *fragment_sources[2] = {version_line, fragment_text.c_str()};
  if (!glsl_CompileAndLinkShaders(2, vertex_sources, 2, fragment_sources,
                                  &font->program)) {
    font->program = 0; // already deleted
    font->shader_tried = 1;
    return;
  }

  font->coord_location = glGetAttribLocation(font->program, "VertexCoord");
  font->tex_location = glGetAttribLocation(font->program, "VertexTex");
  font->proj_location = glGetUniformLocation(font->program, "ProjMat");
  font->color_location = glGetUniformLocation(font->program, "FontColor");
  font->sampler_location = glGetUniformLocation(font->program, "TexSampler");
  // A location of -1 means the linked program has no such active variable. Drawing needs all five,
  // so one missing is enough to drop the program.
  if (font->coord_location != -1 && font->tex_location != -1 &&
      font->proj_location != -1 && font->color_location != -1 &&
      font->sampler_location != -1) {
    font->shaders_active = 1;
  } else {
    glDeleteProgram(font->program);
    font->program = 0;
  }

  font->shader_tried = 1;
  glGenBuffers(1, &font->position_buffer);
  glGenBuffers(1, &font->texcoord_buffer);
  glGenBuffers(1, &font->index_buffer);
  font->has_vertex_array = glsl_IsCoreProfile();
  if (font->has_vertex_array)
    glGenVertexArrays(1, &font->vertex_array);
}

// The entry for string at the front of the cache: a hit, a new entry while
// fewer than cache_limit + 1 exist, else the least recently used one
// emptied for reuse (it keeps its texture).
TextureCacheEntry *cache_entry_for(TextureFontRecord *font, const char *string) {
  TextureCacheEntry *previous = nullptr;
  int count = 0;
  for (TextureCacheEntry *entry = font->cache; entry;
       previous = entry, entry = entry->next, ++count) {
    if (entry->text == string) {
      // A hit that is already first needs no move. Otherwise it is unlinked from its neighbour
      // before its own next is overwritten.
      if (previous) {
        previous->next = entry->next;
        entry->next = font->cache;
        font->cache = entry;
      }
      return entry;
    }
  }
  // With cache_limit 10 an eleventh entry is still created, and the twelfth different string takes
  // over an old one. A new entry's text is empty, which tells render_cached_string to fill the
  // texture.
  if (!font->cache || count < font->cache_limit + 1) {
    auto *entry = new TextureCacheEntry{};
    glGenTextures(1, &entry->texture);
    entry->next = font->cache;
    font->cache = entry;
    return entry;
  }
  // Hits and new entries go to the front, so the last entry has been unused for longest.
  TextureCacheEntry *before_last = nullptr;
  TextureCacheEntry *last = font->cache;
  while (last->next) {
    before_last = last;
    last = last->next;
  }
  last->text.clear();
  last->metrics = XCharStruct{};
  last->tex_width = last->tex_height = 0;
  // A lone entry is both first and last, and linking it in front of itself would make a loop.
  if (before_last) {
    before_last->next = nullptr;
    last->next = font->cache;
    font->cache = last;
  }
  return last;
}

// One quad's vertices and texture coordinates, counter-clockwise from the
// bottom left.
struct Quad {
  GLfloat positions[8];
  GLfloat texcoords[8];
};

Quad quad_for(const XCharStruct &m, int32_t tex_width, int32_t tex_height) {
  // s and t are the parts of the texture that the string fills. With lbearing -1, rbearing 63,
  // ascent 12, descent 4 and a 128 x 16 texture, s is 64 / 128 = 0.5 and t is 16 / 16 = 1, on a
  // quad from (-1, -4) to (63, 12).
  GLfloat s = static_cast<GLfloat>(m.rbearing - m.lbearing) /
              static_cast<GLfloat>(tex_width);
  GLfloat t = static_cast<GLfloat>(m.ascent + m.descent) /
              static_cast<GLfloat>(tex_height);
  GLfloat left = m.lbearing, right = m.rbearing;
  GLfloat bottom = -m.descent, top = m.ascent;
  // Positions run upwards and texture rows downwards, so the bottom corners get t and the top ones
  // 0.
  return Quad{{left, bottom, right, bottom, right, top, left, top},
              {0, t, s, t, s, 0, 0, 0}};
}

void draw_quad_fixed(const Quad &quad) {
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    glTexCoord2f(quad.texcoords[2 * i], quad.texcoords[2 * i + 1]);
    glVertex3f(quad.positions[2 * i], quad.positions[2 * i + 1], 0);
  }
  glEnd();
}

// Draws one string's quad with its first baseline at the current origin.
void render_cached_string(TextureFontRecord *font, const char *string) {
  clear_gl_error();
  GLint old_texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &old_texture);

  // string must not be empty, as empty text stands for an unfilled entry; print_texture_label
  // checks this. The texture is bound before string_to_texture, which is given no texture name.
  TextureCacheEntry *entry = cache_entry_for(font, string);
  glBindTexture(GL_TEXTURE_2D, entry->texture);
  check_gl_error("texture font binding");

  XCharStruct m;
  int32_t tex_width, tex_height;
  bool filled = entry->text.empty();
  if (filled) {
    string_to_texture(font, string, &m, &tex_width, &tex_height);
  } else {
    m = entry->metrics;
    tex_width = entry->tex_width;
    tex_height = entry->tex_height;
  }

  const bool programmable = font->shaders_active;
  GLboolean cull = glIsEnabled(GL_CULL_FACE);
  GLint front_face = GL_CCW;
  glGetIntegerv(GL_FRONT_FACE, &front_face);
  GLint blend_dst = GL_ONE_MINUS_SRC_ALPHA;
  GLfloat texture_matrix[16];
  GLboolean blend = GL_FALSE, alpha_test = GL_FALSE, lighting = GL_FALSE;
  GLboolean gen_s = GL_FALSE, gen_t = GL_FALSE;
  if (!programmable) {
    glGetIntegerv(GL_BLEND_DST, &blend_dst);
    glGetFloatv(GL_TEXTURE_MATRIX, texture_matrix);
    check_gl_error("texture font matrix");
    blend = glIsEnabled(GL_BLEND);
    alpha_test = glIsEnabled(GL_ALPHA_TEST);
    lighting = glIsEnabled(GL_LIGHTING);
    gen_s = glIsEnabled(GL_TEXTURE_GEN_S);
    gen_t = glIsEnabled(GL_TEXTURE_GEN_T);
    glPushMatrix();
    glNormal3f(0, 0, 1);
    glMatrixMode(GL_TEXTURE);
    // The quad's texture coordinates are already final, so the caller's texture matrix must not
    // change them.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }

  enable_texture_string_parameters(font);

  const Quad quad = quad_for(m, tex_width, tex_height);
  // Buffer bindings are shared with the caller's vertex arrays, which would
  // otherwise read our buffers as their client memory.
  GLint old_array_buffer = 0, old_element_buffer = 0;
  if (programmable) {
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &old_array_buffer);
    // The index buffer binding is part of the vertex array object, so it needs saving only when
    // there is none. The array buffer binding is not part of it and is saved either way.
    if (font->has_vertex_array)
      glBindVertexArray(font->vertex_array);
    else
      glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &old_element_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, font->position_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad.positions, quad.positions,
                 GL_STATIC_DRAW);
    // Captures the buffer bound at this moment, so each attribute's buffer is bound just before
    // its pointer is set. The null pointer is an offset of 0 into that buffer.
    glVertexAttribPointer(static_cast<GLuint>(font->coord_location), 2, GL_FLOAT,
                          GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(font->coord_location));
    glBindBuffer(GL_ARRAY_BUFFER, font->texcoord_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad.texcoords, quad.texcoords,
                 GL_STATIC_DRAW);
    glVertexAttribPointer(static_cast<GLuint>(font->tex_location), 2, GL_FLOAT,
                          GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(font->tex_location));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, font->index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof QUAD_INDICES, QUAD_INDICES,
                 GL_STATIC_DRAW);
  }

  // With culling on, exactly one of the two windings survives, so the label
  // shows once from either side.
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  // Pass 0 shows the quad when its corners appear counter-clockwise, pass 1 when they appear
  // clockwise. If both showed it, the half-transparent shadow would be blended twice and come out
  // too strong.
  for (int pass = 0; pass < (cull ? 1 : 2); ++pass) {
    if (pass == 1)
      glFrontFace(GL_CW);
    if (programmable)
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    else
      draw_quad_fixed(quad);
  }

  if (programmable) {
    glDisableVertexAttribArray(static_cast<GLuint>(font->coord_location));
    glDisableVertexAttribArray(static_cast<GLuint>(font->tex_location));
    if (font->has_vertex_array)
      glBindVertexArray(0);
    else
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLuint>(old_element_buffer));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(old_array_buffer));
  }

  glDisable(GL_CULL_FACE);
  if (!programmable) {
    glPopMatrix();
    glBlendFunc(GL_SRC_ALPHA, static_cast<GLenum>(blend_dst));
    glMatrixMode(GL_TEXTURE);
    // Gives the saved matrix back as long as the texture matrix is still the identity loaded
    // above.
    glMultMatrixf(texture_matrix);
    glMatrixMode(GL_MODELVIEW);
    // Each of these puts a setting back in one direction only: alpha test off, lighting and
    // coordinate generation on. Another change of state in enable_texture_string_parameters would
    // need its own line here.
    if (!alpha_test)
      glDisable(GL_ALPHA_TEST);
    if (lighting)
      glEnable(GL_LIGHTING);
    if (gen_s)
      glEnable(GL_TEXTURE_GEN_S);
    if (gen_t)
      glEnable(GL_TEXTURE_GEN_T);
  }
  if (!blend)
    glDisable(GL_BLEND);
  glFrontFace(static_cast<GLenum>(front_face));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(old_texture));
  check_gl_error("texture font print");

  if (filled) {
    // Recorded last, so text is non-empty only once the texture was filled. The later passes of
    // the same label then hit the cache, and five passes make the string's picture once.
    entry->text = string;
    entry->metrics = m;
    entry->tex_width = tex_width;
    entry->tex_height = tex_height;
  }
}

void set_enabled(GLenum capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

} // namespace

// Works in window pixels: the anchor gives the first baseline's origin, the projection or
// modelview is moved there, and render_cached_string draws at that origin once a pass. A position
// outside the enumerators' range ends the program.
void print_texture_label(Display *display, TextureFontRecord *font,
                         int window_width, int window_height, int position,
                         const char *string) {
  if (position < TEXTURE_LABEL_CENTER || position > TEXTURE_LABEL_BOTTOM_LEFT)
    abort();

  GLboolean cull = glIsEnabled(GL_CULL_FACE);
  GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  clear_gl_error();
  // White where the context keeps no current colour (core profiles).
  GLfloat color[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, color);

  // Dark text gets a white shadow and light text a black one, at half the text's opacity. Yellow
  // (1, 1, 0) has 0.9278, above 0.4, so black; blue (0, 0, 1) has 0.0722, so white.
  GLfloat luminance = 0.2126f * color[0] + 0.7152f * color[1] + 0.0722f * color[2];
  GLfloat shade = luminance > 0.4f ? 0.0f : 1.0f;
  const GLfloat shadow[4] = {shade, shade, shade, color[3] * 0.5f};

  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);

  if (!font->shader_tried && font->prefers_glsl)
    set_up_shaders(font);
  const bool programmable = font->shaders_active;

  GLboolean texture_2d = GL_FALSE, gen_s = GL_FALSE, gen_t = GL_FALSE;
  GLboolean fog = GL_FALSE;
  GLint polygon_mode[2] = {GL_FILL, GL_FILL};
  if (programmable) {
    glUseProgram(font->program);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(font->sampler_location, 0);
  } else {
    texture_2d = glIsEnabled(GL_TEXTURE_2D);
    gen_s = glIsEnabled(GL_TEXTURE_GEN_S);
    gen_t = glIsEnabled(GL_TEXTURE_GEN_T);
    fog = glIsEnabled(GL_FOG);
    glGetIntegerv(GL_POLYGON_MODE, polygon_mode);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT, GL_FILL);
    // The pops at the end run in the reverse order, modelview first. GL_MODELVIEW is left current,
    // which render_cached_string relies on for its own push.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
  }

  XCharStruct m;
  int ascent = 0;
  texture_string_metrics(font, string, &m, &ascent, nullptr);
  int x = 0, y = 0;
  texture_label_anchor(position, window_width, window_height, m, ascent, &x, &y);

  GLint max_dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_dims);
  const TextureLabelViewport lv =
      texture_label_viewport(window_width, window_height, max_dims[0],
                             max_dims[1], x + m.width / 2, y);
  glViewport(lv.x, lv.y, lv.width, lv.height);
  // The projection covers just the viewport's range of window coordinates, so one unit is one
  // pixel: a viewport from x 100 with width 800 spans 100 to 900. x and y stay plain window
  // coordinates wherever the viewport lies.
  GLfloat projection[16];
  glsl_Identity(projection);
  if (programmable)
    glsl_Orthographic(projection, static_cast<GLfloat>(lv.x),
                      static_cast<GLfloat>(lv.x + lv.width),
                      static_cast<GLfloat>(lv.y),
                      static_cast<GLfloat>(lv.y + lv.height), -1, 1);
  else
    glOrtho(lv.x, lv.x + lv.width, lv.y, lv.y + lv.height, -1, 1);

  if (programmable) {
    glsl_Translate(projection, static_cast<GLfloat>(x), static_cast<GLfloat>(y), 0);
    glUniform4fv(font->color_location, 1, shadow);
  } else {
    glTranslatef(static_cast<GLfloat>(x), static_cast<GLfloat>(y), 0);
    glColor4fv(shadow);
  }

  // Without a shadow only pass 4, the text itself, is drawn.
  const int first_pass = font->drop_shadow ? 0 : 4;
  for (int pass = first_pass; pass < 5; ++pass) {
    const ShadowPass &p = SHADOW_PASSES[pass];
    if (p.dx == 0) {
      if (programmable)
        glUniform4fv(font->color_location, 1, color);
      else
        glColor4fv(color);
    }
    if (programmable) {
      // Each pass moves a fresh copy; moving projection itself would add the displacements up.
      GLfloat moved[16];
      glsl_CopyMatrix(moved, projection);
      glsl_Translate(moved, static_cast<GLfloat>(p.dx), static_cast<GLfloat>(p.dy), 0);
      glUniformMatrix4fv(font->proj_location, 1, GL_FALSE, moved);
    } else {
      glPushMatrix();
      glTranslatef(static_cast<GLfloat>(p.dx), static_cast<GLfloat>(p.dy), 0);
    }
    // An empty string has nothing to draw, and in the cache its text would look like an unfilled
    // entry.
    if (*string)
      render_cached_string(font, string);
    if (!programmable)
      glPopMatrix();
  }

  if (programmable) {
    glUseProgram(0);
  } else {
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Set both ways, because texturing was switched on above; coordinate generation and fog were
    // only switched off, so they need only be switched on again.
    set_enabled(GL_TEXTURE_2D, texture_2d);
    if (gen_s)
      glEnable(GL_TEXTURE_GEN_S);
    if (gen_t)
      glEnable(GL_TEXTURE_GEN_T);
    if (fog)
      glEnable(GL_FOG);
    glPolygonMode(GL_FRONT, static_cast<GLenum>(polygon_mode[0]));
  }

  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // render_cached_string leaves culling off, so it has to be switched on again here if the caller
  // had it on.
  if (cull)
    glEnable(GL_CULL_FACE);
  set_enabled(GL_DEPTH_TEST, depth);
}
