// The short font-list grammar: a list cut at commas, each entry rewritten
// into a fontconfig name "family-SIZE" with a style suffix, or rejected.
// Pure; no server needed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "text/xft_font.h"

namespace {

constexpr const char *BLANKS = " \t\n";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The style suffix for the markers found, in the order the loader asks.
const char *expected_suffix(bool bold, bool italic, bool oblique) {
  // The combinations are tested from the most markers to the fewest, since a test for bold alone
  // would also catch the entries that add italic or oblique.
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

// Checks one parsed entry against raw, the piece of the list it came from. The expected size,
// style and family are worked out again from the trimmed text, then compared with the parts of
// fc_name.
void check_entry(const std::string &raw, const XftFontEntry &e) {
  // The entry is quoted only for a report: lists may hold thousands.
  const std::string &t = e.entry;
  FUZZ_CHECK(t.find(',') == std::string::npos, "entry %s holds a comma",
             fuzz_quote(raw).c_str());
  FUZZ_CHECK(t.empty() || (!is_blank(t.front()) && !is_blank(t.back())),
             "entry %s is not trimmed: %s", fuzz_quote(raw).c_str(),
             fuzz_quote(t).c_str());
  // A piece of nothing but blanks has no first non-blank, and counts as the empty string.
  size_t b = raw.find_first_not_of(BLANKS);
  std::string trimmed =
      b == std::string::npos
          ? ""
          : raw.substr(b, raw.find_last_not_of(BLANKS) - b + 1);
  // A bare "fixed" is the one entry given a size by the parser; without it there would be no blank
  // to split at.
  FUZZ_CHECK(t == (trimmed == "fixed" ? "fixed 12" : trimmed),
             "entry %s trimmed to %s", fuzz_quote(raw).c_str(),
             fuzz_quote(t).c_str());

  // A rejected entry must leave no name behind, and has nothing further to compare.
  if (!e.parsable) {
    FUZZ_CHECK(e.fc_name.empty(), "rejected entry %s has name %s",
               fuzz_quote(raw).c_str(), fuzz_quote(e.fc_name).c_str());
    return;
  }
  FUZZ_CHECK(!t.empty() && t[0] != '-' && t[0] != '*',
             "core font name %s accepted", fuzz_quote(raw).c_str());

  // What the entry asks for, read independently of the parser.
  std::string lowered = t;
  // Dashes count as blanks from here on, so "Sans-Bold-18" is read as "sans bold 18".
  for (char &c : lowered)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a')
                               : (c == '-' ? ' ' : c);
  size_t last_space = lowered.rfind(' ');
  FUZZ_CHECK(last_space != std::string::npos,
             "entry %s without a blank "
             "accepted",
             fuzz_quote(raw).c_str());
  std::string size_text = lowered.substr(last_space + 1);
  char *end = nullptr;
  double size = strtod(size_text.c_str(), &end);
  // The whole last word has to be a number: "18" passes, "18pt" stops strtod early and fails. The
  // comparison with 0 also refuses a NaN, and isfinite refuses "inf".
  FUZZ_CHECK(end != size_text.c_str() && *end == '\0' && size > 0 &&
                 std::isfinite(size),
             "entry %s accepted with size text %s", fuzz_quote(raw).c_str(),
             fuzz_quote(size_text).c_str());
  std::string family_text = lowered.substr(0, last_space);
  // The blank is part of each marker, so "semibold 12" is not bold, and neither is "bold 12",
  // where the word stands first.
  bool bold = family_text.find(" bold") != std::string::npos;
  bool italic = family_text.find(" italic") != std::string::npos;
  bool oblique = family_text.find(" oblique") != std::string::npos;

  // family "-" size suffix; the family holds no "-" of its own.
  const std::string &name = e.fc_name;
  // Dashes of the entry became blanks, so the first one in the name must be the separator before
  // the size, as in "monospace-18:style=Bold".
  size_t dash = name.find('-');
  FUZZ_CHECK(dash != std::string::npos, "entry %s gave name %s without a size",
             fuzz_quote(raw).c_str(), fuzz_quote(name).c_str());
  std::string family = name.substr(0, dash);
  for (char c : family)
    FUZZ_CHECK(!(c >= 'A' && c <= 'Z'),
               "entry %s gave family %s with "
               "capitals",
               fuzz_quote(raw).c_str(), fuzz_quote(family).c_str());
  FUZZ_CHECK(family_text.compare(0, family.size(), family) == 0,
             "entry %s gave family %s, not a prefix of %s",
             fuzz_quote(raw).c_str(), fuzz_quote(family).c_str(),
             fuzz_quote(family_text).c_str());
  size_t i = dash + 1;
  long long name_size = 0;
  size_t digits = 0;
  // Digits past the twelfth are counted but not added, which keeps name_size from overflowing; a
  // run that long then fails the check below.
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; i++, digits++)
    if (digits < 12)
      name_size = name_size * 10 + (name[i] - '0');
  FUZZ_CHECK(digits > 0 && digits < 12, "entry %s gave name %s",
             fuzz_quote(raw).c_str(), fuzz_quote(name).c_str());
  // Any size above 0 is accepted and truncated, so 0.5 asks for size 0.
  FUZZ_CHECK(name_size > 0 || size < 1,
             "entry %s accepted with font size %lld (%s)",
             fuzz_quote(raw).c_str(), name_size, fuzz_quote(name).c_str());
  // The fraction is dropped, not rounded: 18.7 must give 18.
  FUZZ_CHECK(static_cast<double>(name_size) == std::trunc(size),
             "entry %s gave size %lld for %.17g", fuzz_quote(raw).c_str(),
             name_size, size);
  std::string suffix = name.substr(i);
  FUZZ_CHECK(suffix == expected_suffix(bold, italic, oblique),
             "entry %s gave style %s (bold %d italic %d oblique %d)",
             fuzz_quote(raw).c_str(), fuzz_quote(suffix).c_str(), bold, italic,
             oblique);
  // The family stops at the first marker, or is the whole family text.
  size_t cut = family_text.size();
  // A marker that is absent yields npos, the largest size_t, and so never lowers the cut. In "sans
  // italic bold" the markers are at 4 and 11, which leaves the family "sans" whatever order they
  // are searched in.
  for (const char *marker : {" bold", " italic", " oblique"})
    cut = std::min(cut, family_text.find(marker));
  FUZZ_CHECK(family == family_text.substr(0, cut), "entry %s gave family %s",
             fuzz_quote(raw).c_str(), fuzz_quote(family).c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_keep_report_fd();
  fuzz_set_program_names();
  return 0;
}

// Cuts the list a second time by simple means, then requires the splitter to give the same pieces,
// and each entry to parse the same alone as within the list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string list = fuzz_text(data, size);

  // Every non-empty piece between commas, in order.
  std::vector<std::string> pieces;
  size_t start = 0;
  // For "a,,b" start goes 0, 2, 3, 5 and the pieces are "a" and "b". The last piece has no comma,
  // so the list's size stands in for one; npos + 1 would wrap to 0 and the loop would never end. A
  // piece of blanks is not empty and is kept.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos)
      comma = list.size();
    if (comma > start)
      pieces.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }

  std::vector<XftFontEntry> entries = xft_split_font_list(list.c_str());
  // The counts must agree before the loop below, which uses one index for both vectors.
  FUZZ_CHECK(entries.size() == pieces.size(),
             "list %s gave %zu entries for %zu pieces",
             fuzz_quote(list).c_str(), entries.size(), pieces.size());
  for (size_t k = 0; k < entries.size(); k++) {
    XftFontEntry alone = xft_parse_font_entry(pieces[k]);
    FUZZ_CHECK(alone.entry == entries[k].entry &&
                   alone.parsable == entries[k].parsable &&
                   alone.fc_name == entries[k].fc_name,
               "piece %s parses differently inside list %s",
               fuzz_quote(pieces[k]).c_str(), fuzz_quote(list).c_str());
    check_entry(pieces[k], entries[k]);
  }
  return 0;
}
