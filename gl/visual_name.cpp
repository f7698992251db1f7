// The grammar of a visual request: keywords, X class names and visual ids.
// Pure, so that every spelling is tested without a server.
#include "gl/visual.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

struct VisualKeyword {
  const char *name;
  VisualRequestKind kind;
};

constexpr std::array<VisualKeyword, 9> VISUAL_KEYWORDS = {{
    {"", VISUAL_REQUEST_BEST},
    {"default", VISUAL_REQUEST_DEFAULT},
    {"best", VISUAL_REQUEST_BEST},
    {"mono", VISUAL_REQUEST_MONO},
    {"monochrome", VISUAL_REQUEST_MONO},
    {"gray", VISUAL_REQUEST_GRAY},
    {"grey", VISUAL_REQUEST_GRAY},
    {"color", VISUAL_REQUEST_COLOR},
    {"gl", VISUAL_REQUEST_GL},
}};

struct VisualClassName {
  const char *name;
  int visual_class;
};

// The first name of each class is the one messages use.
constexpr std::array<VisualClassName, 7> VISUAL_CLASS_NAMES = {{
    {"staticgray", StaticGray},
    {"grayscale", GrayScale},
    {"greyscale", GrayScale},
    {"staticcolor", StaticColor},
    {"pseudocolor", PseudoColor},
    {"truecolor", TrueColor},
    {"directcolor", DirectColor},
}};

} // namespace

VisualRequest visual_parse_name(const char *lowered) {
  VisualRequest request = {VISUAL_REQUEST_UNRECOGNIZED, 0, 0};
  for (const VisualKeyword &k : VISUAL_KEYWORDS)
    if (strcmp(lowered, k.name) == 0) {
      request.kind = k.kind;
      return request;
    }
  for (const VisualClassName &c : VISUAL_CLASS_NAMES)
    if (strcmp(lowered, c.name) == 0) {
      request.kind = VISUAL_REQUEST_CLASS;
      request.visual_class = c.visual_class;
      return request;
    }
  // A number with nothing but blanks around it: the trailing %c must find
  // nothing, so exactly one conversion succeeds.
  unsigned long id = 0;
  char junk = 0;
  if (sscanf(lowered, " %lu %c", &id, &junk) == 1 ||
      sscanf(lowered, " 0x%lx %c", &id, &junk) == 1) {
    request.kind = VISUAL_REQUEST_ID;
    request.visual_id = id & 0xffffffffUL;
  }
  return request;
}

const char *visual_class_name(int visual_class) {
  for (const VisualClassName &c : VISUAL_CLASS_NAMES)
    if (c.visual_class == visual_class)
      return c.name;
  return nullptr;
}
