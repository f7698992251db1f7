// The visual request grammar: keywords, class names, ids and what is left.
#include <gtest/gtest.h>

#include "gl/visual.h"

namespace {

struct NameCase {
  const char *name; // already lower-cased, as get_visual passes it
  VisualRequestKind kind;
  int visual_class;
  VisualID id;
};

const NameCase NAME_CASES[] = {
    {"", VISUAL_REQUEST_BEST, 0, 0},
    {"best", VISUAL_REQUEST_BEST, 0, 0},
    {"default", VISUAL_REQUEST_DEFAULT, 0, 0},
    {"mono", VISUAL_REQUEST_MONO, 0, 0},
    {"monochrome", VISUAL_REQUEST_MONO, 0, 0},
    {"gray", VISUAL_REQUEST_GRAY, 0, 0},
    {"grey", VISUAL_REQUEST_GRAY, 0, 0},
    {"color", VISUAL_REQUEST_COLOR, 0, 0},
    {"gl", VISUAL_REQUEST_GL, 0, 0},
    {"staticgray", VISUAL_REQUEST_CLASS, StaticGray, 0},
    {"grayscale", VISUAL_REQUEST_CLASS, GrayScale, 0},
    {"greyscale", VISUAL_REQUEST_CLASS, GrayScale, 0},
    {"staticcolor", VISUAL_REQUEST_CLASS, StaticColor, 0},
    {"pseudocolor", VISUAL_REQUEST_CLASS, PseudoColor, 0},
    {"truecolor", VISUAL_REQUEST_CLASS, TrueColor, 0},
    {"directcolor", VISUAL_REQUEST_CLASS, DirectColor, 0},
    // The same visual in decimal and hexadecimal, blanks allowed around.
    {"33", VISUAL_REQUEST_ID, 0, 0x21},
    {"0x21", VISUAL_REQUEST_ID, 0, 0x21},
    {"0x21 ", VISUAL_REQUEST_ID, 0, 0x21},
    {"  33\t", VISUAL_REQUEST_ID, 0, 0x21},
    // Only the low 32 bits name a visual.
    {"0x100000021", VISUAL_REQUEST_ID, 0, 0x21},
    // Anything after the number spoils it.
    {"33x", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
    {"0x21z", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
    {"0x", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
    {"33 34", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
    // Keywords match whole: no prefixes, no blanks.
    {"truecolour", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
    {"best ", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
    {"g", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
    // Not lower-cased: the caller lower-cases first.
    {"TrueColor", VISUAL_REQUEST_UNRECOGNIZED, 0, 0},
};

TEST(VisualParseName, EveryKindOfRequest) {
  for (const NameCase &c : NAME_CASES) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\"");
    VisualRequest r = visual_parse_name(c.name);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == VISUAL_REQUEST_CLASS) {
      EXPECT_EQ(r.visual_class, c.visual_class);
    }
    if (c.kind == VISUAL_REQUEST_ID) {
      EXPECT_EQ(r.visual_id, c.id);
    }
  }
}

TEST(VisualParseName, ClassNamesForMessages) {
  EXPECT_STREQ(visual_class_name(StaticGray), "staticgray");
  EXPECT_STREQ(visual_class_name(GrayScale), "grayscale");
  EXPECT_STREQ(visual_class_name(DirectColor), "directcolor");
  EXPECT_EQ(visual_class_name(6), nullptr);
  EXPECT_EQ(visual_class_name(-1), nullptr);
}

} // namespace
