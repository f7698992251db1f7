// Opening a font list with Xft: entry by entry, preferring a font whose
// family is the one asked for, else the last one that opened at all.
#include "text/xft_font.h"

#include "host/host.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <strings.h>

namespace {

// The first "family" of a pattern, or "NULL".
const char *pattern_family(FcPattern *pattern) {
  FcChar8 *family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch ||
      !family)
    return "NULL";
  return reinterpret_cast<const char *>(family);
}

} // namespace

XftFont *load_xft_font_retry(Display *display, int screen,
                             const char *font_list) {
  XftFont *fallback = nullptr;
  for (const XftFontEntry &entry : xft_split_font_list(font_list)) {
    if (!entry.parsable) {
      fprintf(stderr, "%s: XFT: unparsable: \"%s\"\n", progname,
              entry.entry.c_str());
      continue;
    }
    FcPattern *requested = XftNameParse(entry.fc_name.c_str());
    if (!requested)
      continue;
    XftResult match_result;
    FcPattern *match = XftFontMatch(display, screen, requested, &match_result);
    XftFont *font = match ? XftFontOpenPattern(display, match) : nullptr;
    if (match && !font)
      FcPatternDestroy(match); // opening takes the pattern only on success
    if (font) {
      bool same_family = strcasecmp(pattern_family(requested),
                                    pattern_family(font->pattern)) == 0;
      if (fallback)
        XftFontClose(display, fallback);
      fallback = nullptr;
      if (same_family) {
        FcPatternDestroy(requested);
        return font;
      }
      fallback = font;
    }
    FcPatternDestroy(requested);
  }
  return fallback;
}
