// Shader and matrix utilities for drawing code that runs on programmable
// OpenGL (desktop compatibility or core, OpenGL ES 3) as well as on the
// fixed-function pipeline.
//
// Matrices are 16 floats in OpenGL's column-major order (row r, column c at
// 4*c + r). Each multiplying operation replaces m by m x X, so X applies to
// vertices first, as with glMultMatrix and friends. The matrix operations
// and the two parsers below are pure; everything else needs a current GL
// context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

void glsl_CopyMatrix(GLfloat dst[16], const GLfloat src[16]);
void glsl_Identity(GLfloat m[16]);
// n must not share storage with m.
void glsl_MultMatrix(GLfloat m[16], const GLfloat n[16]);
void glsl_Rotate(GLfloat m[16], GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void glsl_Translate(GLfloat m[16], GLfloat x, GLfloat y, GLfloat z);
// Leaves m unchanged for an empty box (left = right, bottom = top or
// near = far).
void glsl_Orthographic(GLfloat m[16], GLfloat left, GLfloat right,
                       GLfloat bottom, GLfloat top, GLfloat near, GLfloat far);

// Versions of the current context. All outputs are set to -1 / false first.
bool glsl_GetGlAndGlslVersions(int *gl_major, int *gl_minor, int *glsl_major,
                               int *glsl_minor, bool *is_gles);
// "#version ...\n" that shader sources for the current context start with
// (static text), or null when the versions are unreadable or the context is
// not supported (the latter is reported).
const char *glsl_GetGLSLVersionString();
bool glsl_IsCoreProfile();

// Compiles both stages from their counted source arrays and links them.
// True: *program holds a linked program owned by the caller. False: the
// reason has been reported and everything made here released.
bool glsl_CompileAndLinkShaders(GLsizei vertex_count,
                                const GLchar *const *vertex_sources,
                                GLsizei fragment_count,
                                const GLchar *const *fragment_sources,
                                GLuint *program);
// Prints the shader's info log, if it has one.
void glsl_PrintShaderLog(GLuint shader);

// The pure halves of version discovery and the version-line choice.

// Parses GL_VERSION and GL_SHADING_LANGUAGE_VERSION texts (either may be
// null); same contract as glsl_GetGlAndGlslVersions.
bool glsl_ParseVersions(const char *gl_version, const char *glsl_version,
                        int *gl_major, int *gl_minor, int *glsl_major,
                        int *glsl_minor, bool *is_gles);
// The version line for a context, or null when it is not supported.
const char *glsl_VersionLineFor(int gl_major, int gl_minor, bool is_gles,
                                bool core_profile);
