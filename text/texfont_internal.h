// What the shared texture-font code and the window system's file (the
// font and the string's picture) say to each other.
#pragma once

#include "text/texfont.h"

// X pixmaps and drawing coordinates are 16-bit, and the FreeType picture
// keeps the same bound: a string's picture is cut to this many pixels a
// side.
constexpr int TEXTURE_PICTURE_SIDE_MAX = 32767;

// A string's picture, white on black, being drawn.
struct TextPicture;

// Opens the list (else the default list, else the last resorts, each
// retry reported) into the record, with its ascent and descent; ends the
// program with one line and status 1 when nothing opens.
void text_face_open(TextureFontRecord *, const char *font_list,
                    const char *default_list);
void text_face_close(TextureFontRecord *);
// Opens the face again when what it was opened for has changed since (on
// Wayland, the scale of the surface it draws on), with its new ascent and
// descent; true when it did, and every picture made with the old face is
// stale.
bool text_face_refresh(TextureFontRecord *);
// The extents of length bytes of UTF-8 text.
void text_face_extents(TextureFontRecord *, const char *text, int length,
                       XGlyphInfo *out);
// A black picture of w x h pixels.
TextPicture *text_picture_new(TextureFontRecord *, int w, int h);
// Draws text in white with its baseline origin at (x, y), y downwards.
void text_picture_draw(TextPicture *, const char *text, int length, int x,
                       int y);
// Rows top to top + rows - 1 as intensities, width bytes a row.
void text_picture_rows(TextPicture *, int top, int rows, unsigned char *out);
void text_picture_free(TextPicture *);

// Lays the markup of string out, drawing into picture when it is given
// with the first baseline's origin at (x, y).
void texture_layout_string(TextureFontRecord *, const char *string, int x,
                           int y, TextPicture *picture, XCharStruct *metrics);
// The string's metrics, and its picture drawn with the first baseline's
// origin where the metrics put it, of the size texture_picture_size gives.
TextPicture *texture_string_picture(TextureFontRecord *, const char *string,
                                    XCharStruct *metrics, int *width,
                                    int *height);
// The picture's size for the metrics: each side at least 1, at most
// TEXTURE_PICTURE_SIDE_MAX.
void texture_picture_size(const XCharStruct &m, int *w, int *h);
