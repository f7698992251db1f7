/*
 * Pins down how one font setting, and a comma-separated list of them, become fontconfig names. A
 * table of raw strings drives the parser for single entries, and a second test checks where lists
 * are cut and what empty or null lists give. Neither test opens a display, so only the text
 * handling is covered.
 */
#include <gtest/gtest.h>

#include "text/xft_font.h"

namespace {

// entry can differ from raw: outer blanks go, and "fixed" gains a size as "fixed 12". Refused rows
// leave fc_name empty as a filler.
struct EntryCase {
  const char *raw;
  bool parsable;
  const char *entry;   // as reported
  const char *fc_name; // when parsable
};

// The expected names have the family in lower case, hyphens as blanks and a whole size, so "sans
// 10.5" gives "sans-10". Style words after the family move into style= parts, and bold with italic
// gives two of them.
TEST(FontList, EntriesBecomeFontconfigNames) {
  const EntryCase cases[] = {
      {"sans-serif 18", true, "sans-serif 18", "sans serif-18"},
      {"monospace bold 18", true, "monospace bold 18", "monospace-18:style=Bold"},
      {"Monospace-Bold-18", true, "Monospace-Bold-18", "monospace-18:style=Bold"},
      {"fixed", true, "fixed 12", "fixed-12"},
      {"sans 10.5", true, "sans 10.5", "sans-10"},
      {"sans 1e3", true, "sans 1e3", "sans-1000"},
      // The hyphen turns into a blank, so the family keeps a trailing one.
      {"sans -3", true, "sans -3", "sans -3"},
      {"Courier Bold Italic 14", true, "Courier Bold Italic 14",
       "courier-14:style=Bold Italic:style=Bold"},
      {"courier italic bold 14", true, "courier italic bold 14",
       "courier-14:style=Bold Italic:style=Bold"},
      {"sans bold italic oblique 12", true, "sans bold italic oblique 12",
       "sans-12:style=Bold Italic:style=Bold Oblique"},
      {"sans oblique bold 12", true, "sans oblique bold 12",
       "sans-12:style=Bold Oblique"},
      {"sans italic oblique 12", true, "sans italic oblique 12",
       "sans-12:style=Italic"},
      {"sans oblique 12", true, "sans oblique 12", "sans-12:style=Oblique"},
      {"DejaVu Sans Mono 9", true, "DejaVu Sans Mono 9", "dejavu sans mono-9"},
      // A marker needs the blank before it.
      {"bold 12", true, "bold 12", "bold-12"},
      {" \t sans 12 \n", true, "sans 12", "sans-12"},
      {"sans 0", false, "sans 0", ""},
      {"sans 12pt", false, "sans 12pt", ""},
      {"sans", false, "sans", ""},
      {"sans\t12", false, "sans\t12", ""},
      {"-*-helvetica-*-r-*-*-12-*", false, "-*-helvetica-*-r-*-*-12-*", ""},
      {"*helvetica 12", false, "*helvetica 12", ""},
      {"   ", false, "", ""},
      {"FIXED", false, "FIXED", ""},
      // Sizes that have no integer value are refused, not converted.
      {"sans inf", false, "sans inf", ""},
      {"sans nan", false, "sans nan", ""},
      {"sans 1e12", false, "sans 1e12", ""},
  };
  for (const EntryCase &c : cases) {
    SCOPED_TRACE(c.raw);
    XftFontEntry e = xft_parse_font_entry(c.raw);
    EXPECT_EQ(e.parsable, c.parsable);
    EXPECT_EQ(e.entry, c.entry);
    // For a refused entry fc_name is not compared, so the table promises nothing about it.
    if (c.parsable) {
      EXPECT_EQ(e.fc_name, c.fc_name);
    }
  }
}

TEST(FontList, SplitsAtCommasAndSkipsEmptyPieces) {
  // The commas cut this into six pieces. Three are empty and vanish; the single blank is not
  // empty, so it stays as a third, unparsable entry.
  auto entries = xft_split_font_list(",sans 12,,monospace bold 10, ,");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].fc_name, "sans-12");
  EXPECT_EQ(entries[1].fc_name, "monospace-10:style=Bold");
  EXPECT_FALSE(entries[2].parsable); // blanks only
  EXPECT_EQ(entries[2].entry, "");

  EXPECT_TRUE(xft_split_font_list("").empty());
  EXPECT_TRUE(xft_split_font_list(",,,").empty());

  // Unlike an empty string, a null list yields one entry, with a text that can stand in a message.
  auto null_list = xft_split_font_list(nullptr);
  ASSERT_EQ(null_list.size(), 1u);
  EXPECT_FALSE(null_list[0].parsable);
  EXPECT_EQ(null_list[0].entry, "<null>");
}

} // namespace
