// Opening Xft fonts from short font lists such as "sans-serif 18" or
// "Courier Bold Italic 14, monospace 12".
//
// Each comma-separated entry is rewritten into a fontconfig name with size
// and style; the first entry whose matched font has the family that was
// asked for wins, otherwise the font of the last entry that opened at all.
// The parsing is pure (xft_parse_font_entry, xft_split_font_list) so that it
// can be checked without a display.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

// One entry of a font list, as the loader sees it.
struct XftFontEntry {
  std::string entry;   // trimmed, with "fixed" already replaced
  bool parsable;       // false: reported and skipped
  std::string fc_name; // fontconfig name, e.g. "monospace-18:style=Bold"
};

// Rewrites one entry (already cut from its list, not yet trimmed).
XftFontEntry xft_parse_font_entry(const std::string &raw_entry);

// Cuts a list at its commas (empty pieces between adjacent commas are
// dropped) and parses every piece. A null list reads as "<null>".
std::vector<XftFontEntry> xft_split_font_list(const char *font_list);

// How a window system opens the fonts of one list entry: the loaders of
// both hosts walk a list, and fall back from list to list, alike.
struct FontListOps {
  void *closure;
  // The font for a parsed entry, or null; reports its own refusals.
  void *(*open)(void *closure, const XftFontEntry &entry);
  // Whether the opened font's family is the one the entry asked for.
  bool (*same_family)(void *closure, const XftFontEntry &entry, void *font);
  void (*close)(void *closure, void *font);
};

// Whether an entry's parsed request (destroyed here; null counts as no)
// names the family of the font that opened for it, in any letter case.
bool font_pattern_same_family(FcPattern *requested, FcPattern *opened);

// The best open font for the list: the first entry whose font has the
// family asked for, else the font of the last entry that opened; null when
// none did. Unparsable entries are reported on stderr one by one.
void *font_list_load(const char *font_list, const FontListOps &ops);

// The list, else the default list, else the last resorts, each retry
// reported in one line. Never null: with no font at all the program cannot
// show its text, and ends with one line and status 1.
void *font_list_load_or_exit(const char *font_list, const char *default_list,
                             const FontListOps &ops);

// How the server holds a font's glyphs: one bit, one byte or four bytes a
// pixel (sub-pixel anti-aliasing).
enum XftGlyphFormat { XFT_GLYPH_A1, XFT_GLYPH_A8, XFT_GLYPH_ARGB32 };

// Bytes of the RENDER request that uploads one glyph of that size (rows
// padded to 32 bits, with the request's headers).
long xft_glyph_request_bytes(long width, long height, XftGlyphFormat format);

// Whether every glyph of the program's texts (printable ASCII) can be
// uploaded to the server: each goes in one request, and a glyph beyond the
// server's largest request ends the program with BadLength.
bool xft_font_drawable(Display *display, XftFont *font);

// The best open font for the list on that screen, owned by the caller
// (XftFontClose), or null when no entry opened. Unparsable entries, and
// entries whose font is too large to draw, are reported on stderr one by
// one.
XftFont *load_xft_font_retry(Display *display, int screen,
                             const char *font_list);

// The list, else the default list, else the last resorts, each retry
// reported in one line. Never null: with no font at all the program cannot
// show its text, and ends with one line and status 1.
XftFont *load_xft_font_or_exit(Display *display, int screen,
                               const char *font_list,
                               const char *default_list);
