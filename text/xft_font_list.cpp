// The short font-list grammar: entries cut at commas and rewritten into
// fontconfig names with size and style. Pure; the loader opens the names.
#include "text/xft_font.h"

#include "base/host.h"
#include "base/message_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// The last resorts carry a size: a bare family name is not a font list
// entry and could never open.
constexpr const char *FALLBACK_FONTS[] = {"sans-serif 14", "monospace 12"};

constexpr const char *BLANKS = " \t\n";

std::string trim(const std::string &s) {
  size_t begin = s.find_first_not_of(BLANKS);
  if (begin == std::string::npos)
    return "";
  size_t end = s.find_last_not_of(BLANKS);
  return s.substr(begin, end - begin + 1);
}

// Exactly one number, blanks before it allowed, nothing after it. A size
// that would not survive the conversion to int is refused too.
bool parse_size(const std::string &text, double *size) {
  const char *start = text.c_str();
  char *end = nullptr;
  double value = strtod(start, &end);
  if (end == start || *end != '\0')
    return false;
  if (!(value > 0) || !std::isfinite(value) || value >= 2147483647.0)
    return false;
  *size = value;
  return true;
}

const char *style_suffix(bool bold, bool italic, bool oblique) {
  if (bold && italic && oblique)
    return ":style=Bold Italic:style=Bold Oblique";
  if (bold && italic)
    return ":style=Bold Italic:style=Bold";
  if (bold && oblique)
    return ":style=Bold Oblique";
  if (bold)
    return ":style=Bold";
  if (italic)
    return ":style=Italic";
  if (oblique)
    return ":style=Oblique";
  return "";
}

} // namespace

XftFontEntry xft_parse_font_entry(const std::string &raw_entry) {
  XftFontEntry result{trim(raw_entry), false, ""};
  if (result.entry == "fixed")
    result.entry = "fixed 12";
  const std::string &entry = result.entry;
  if (entry.empty() || entry[0] == '-' || entry[0] == '*')
    return result; // core X font names are not ours to open

  std::string text = entry;
  for (char &c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '-')
      c = ' ';
  }
  size_t last_space = text.rfind(' ');
  if (last_space == std::string::npos)
    return result;
  double size = 0;
  if (!parse_size(text.substr(last_space + 1), &size))
    return result;

  std::string family = text.substr(0, last_space);
  // Each marker is looked for in the whole family text, so that their order
  // does not matter; the family ends at the first one.
  size_t cut = family.size();
  bool found[3] = {};
  static constexpr const char *markers[3] = {" bold", " italic", " oblique"};
  for (int i = 0; i < 3; ++i) {
    size_t at = family.find(markers[i]);
    if (at != std::string::npos) {
      found[i] = true;
      cut = std::min(cut, at);
    }
  }
  family.resize(cut);

  result.fc_name = family + "-" + std::to_string(static_cast<int>(size)) +
                   style_suffix(found[0], found[1], found[2]);
  result.parsable = true;
  return result;
}

namespace {

// The first family of a pattern, or "NULL".
const char *pattern_family(FcPattern *pattern) {
  FcChar8 *family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch ||
      !family)
    return "NULL";
  return reinterpret_cast<const char *>(family);
}

} // namespace

bool font_pattern_same_family(FcPattern *requested, FcPattern *opened) {
  if (!requested)
    return false;
  bool same = strcasecmp(pattern_family(requested), pattern_family(opened)) == 0;
  FcPatternDestroy(requested);
  return same;
}

std::vector<XftFontEntry> xft_split_font_list(const char *font_list) {
  std::string list = font_list ? font_list : "<null>";
  std::vector<XftFontEntry> entries;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos)
      comma = list.size();
    if (comma > start)
      entries.push_back(xft_parse_font_entry(list.substr(start, comma - start)));
    start = comma + 1;
  }
  return entries;
}

void *font_list_load(const char *font_list, const FontListOps &ops) {
  void *fallback = nullptr;
  for (const XftFontEntry &entry : xft_split_font_list(font_list)) {
    if (!entry.parsable) {
      fprintf(stderr, "%s: XFT: unparsable: \"%s\"\n", progname,
              host_message_text(entry.entry.c_str()).c_str());
      continue;
    }
    void *font = ops.open(ops.closure, entry);
    if (!font)
      continue;
    bool same_family = ops.same_family(ops.closure, entry, font);
    if (fallback)
      ops.close(ops.closure, fallback);
    fallback = nullptr;
    if (same_family)
      return font;
    fallback = font;
  }
  return fallback;
}

void *font_list_load_or_exit(const char *font_list, const char *default_list,
                             const FontListOps &ops) {
  std::string tried = font_list ? font_list : default_list;
  void *font = font_list_load(tried.c_str(), ops);
  const char *retries[] = {default_list, FALLBACK_FONTS[0], FALLBACK_FONTS[1]};
  for (const char *next : retries) {
    if (font)
      return font;
    if (tried == next)
      continue;
    fprintf(stderr, "%s: unable to load font \"%s\", using \"%s\"\n",
            progname, host_message_text(tried.c_str()).c_str(),
            host_message_text(next).c_str());
    tried = next;
    font = font_list_load(next, ops);
  }
  if (font)
    return font;
  fprintf(stderr, "%s: unable to load fallback font \"%s\" either!\n",
          progname, host_message_text(tried.c_str()).c_str());
  exit(1);
}
