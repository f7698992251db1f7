// The lock's password box and the plain lock surfaces' colour, both in
// shared-memory buffers: neither needs the mode's GL, and the box is drawn
// again only when what it says changes.
#include "host/wayland/lock_box.h"

#include "host/wayland/client_internal.h"

#include "base/resources.h"
#include "text/texfont_internal.h"
#include "text/texfont_wayland.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// Both colours have a full top byte, though the XRGB8888 buffers ignore it.
constexpr uint32_t BOX = 0xff202428;
constexpr uint32_t FRAME = 0xff8a9099;
constexpr const char *FALLBACK_FONT = "sans-serif 18";

// There is one box, moved between outputs by dropping its surfaces and making new ones. parent,
// surface and sub are set and cleared together; the font outlives them.
struct Box {
  wl_surface *parent;
  wl_surface *surface;
  wl_subsurface *sub;
  TextureFontRecord font;
  bool font_open;
  // The scale the font was last opened or refreshed at; scale below is that of the last picture
  // committed.
  int font_scale;
  std::vector<std::string> lines; // what it shows now
  int scale;
  bool shown;
};
Box box;

// Release means the compositor has finished reading the pixels. Nothing else here keeps the
// pointer, so it can be destroyed at once.
void buffer_release(void *, wl_buffer *buffer) { wl_buffer_destroy(buffer); }
const wl_buffer_listener buffer_listener = {buffer_release};

// A buffer of w x h pixels from fill(), or null; released buffers
// destroy themselves.
template <typename Fill>
wl_buffer *shm_buffer(int w, int h, Fill fill) {
  // The limit also keeps the sizes within int32_t: 16384 x 16384 pixels of 4 bytes are 1073741824
  // bytes, under 2147483647.
  if (!client.shm || w <= 0 || h <= 0 || w > 16384 || h > 16384)
    return nullptr;
  size_t stride = static_cast<size_t>(w) * 4;
  size_t size = stride * static_cast<size_t>(h);
  int fd = memfd_create("engine-lock", MFD_CLOEXEC);
  if (fd < 0)
    return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) < 0) {
    close(fd);
    return nullptr;
  }
  void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // The pixels are complete before the compositor hears of the memory.
  fill(static_cast<uint32_t *>(map));
  munmap(map, size);
  wl_shm_pool *pool =
      wl_shm_create_pool(client.shm, fd, static_cast<int32_t>(size));
  wl_buffer *buffer = wl_shm_pool_create_buffer(
      pool, 0, w, h, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland has duplicated the descriptor for
  // sending, so both can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(buffer, &buffer_listener, nullptr);
  return buffer;
}

// The subsurface goes before the surface it gives a role to. Clearing shown makes the next
// lock_box_show draw even if the lines are unchanged.
void drop_subsurface() {
  if (box.sub)
    wl_subsurface_destroy(box.sub);
  if (box.surface)
    wl_surface_destroy(box.surface);
  box.sub = nullptr;
  box.surface = nullptr;
  box.parent = nullptr;
  box.shown = false;
}

void open_font(int scale) {
  // The scale is set first so that the opening or refreshing below uses it.
  text_wayland_set_scale(scale);
  if (!box.font_open) {
    char *list = get_string_resource(nullptr, "titleFont", "Font");
    text_face_open(&box.font, list, FALLBACK_FONT);
    free(list);
    box.font_open = true;
  } else if (box.font_scale != scale) {
    text_face_refresh(&box.font);
  }
  box.font_scale = scale;
}

// Moves each colour channel towards white by coverage/255, rounded; the top byte stays full.
// Channel 32 at coverage 128 gains (223 * 128 + 127) / 255 = 112 and becomes 144; coverage 0
// leaves it, 255 gives white.
uint32_t blend(uint32_t under, unsigned coverage) {
  uint32_t out = 0xff000000;
  for (int shift = 0; shift < 24; shift += 8) {
    unsigned c = (under >> shift) & 0xff;
    c += ((255 - c) * coverage + 127) / 255;
    out |= c << shift;
  }
  return out;
}

} // namespace

// width and height are the parent's size in surface units, while the box is laid out in buffer
// pixels, scale to a unit.
void lock_box_show(wl_surface *parent, int width, int height, int scale,
                   const std::vector<std::string> &lines) {
  scale = std::clamp(scale, 1, 16);
  // The prompt calls this on every key and pointer motion, so an unchanged box has to cost
  // nothing. scale is clamped first so that it compares with the stored value.
  if (box.shown && box.parent == parent && box.lines == lines &&
      box.scale == scale)
    return;
  // A subsurface cannot change its parent, so another output needs a new one.
  if (box.parent != parent)
    drop_subsurface();
  open_font(scale);
  int ascent = box.font.ascent, descent = box.font.descent;
  int line = ascent + descent;
  // With ascent 28, descent 8 and scale 2, a line is 36 and the padding 18 + 2 = 20; four lines
  // make a box 4 * 36 + 40 = 184 high.
  int pad = line / 2 + scale;
  int text_width = 0;
  for (const std::string &l : lines) {
    XGlyphInfo info;
    text_face_extents(&box.font, l.c_str(), static_cast<int>(l.size()), &info);
    text_width = std::max(text_width, static_cast<int>(info.xOff));
  }
  // The box keeps one width whatever is typed (room for a dozen "M"s, or
  // the widest line) but never more than the output's.
  XGlyphInfo em;
  text_face_extents(&box.font, "M", 1, &em);
  text_width = std::max(text_width, 12 * em.xOff);
  int count = static_cast<int>(lines.size());
  int bw = std::min(text_width + 2 * pad, width * scale);
  int bh = count * line + 2 * pad;
  // Whole surface units, so that the buffer's scale divides it.
  bw = (bw + scale - 1) / scale * scale;
  // Rounds up: 184 at scale 3 becomes 186, which is 62 units.
  bh = (bh + scale - 1) / scale * scale;
  TextPicture *picture = text_picture_new(&box.font, bw, bh);
  // Text is placed by its baseline. With the numbers above, the first line's is at 20 + 28 = 48
  // and the second's at 84.
  for (int k = 0; k < count; k++)
    text_picture_draw(picture, lines[k].c_str(),
                      static_cast<int>(lines[k].size()), pad,
                      pad + k * line + ascent);
  // One byte per pixel in rows of bw, so the same index serves the coverage and the pixels.
  std::vector<unsigned char> coverage(static_cast<size_t>(bw) * bh);
  text_picture_rows(picture, 0, bh, coverage.data());
  text_picture_free(picture);
  int frame = scale;
  wl_buffer *buffer = shm_buffer(bw, bh, [&](uint32_t *pixels) {
    for (int y = 0; y < bh; y++)
      for (int x = 0; x < bw; x++) {
        bool edge = x < frame || y < frame || x >= bw - frame ||
                    y >= bh - frame;
        size_t at = static_cast<size_t>(y) * bw + x;
        pixels[at] = edge ? FRAME : blend(BOX, coverage[at]);
      }
  });
  // The stored lines and scale are not updated, so the next call tries again.
  if (!buffer)
    return;
  if (!box.surface) {
    box.surface = wl_compositor_create_surface(client.compositor);
    box.sub = wl_subcompositor_get_subsurface(client.subcompositor,
                                              box.surface, parent);
    // Desynchronised, the box's own commits show without waiting for the parent's.
    wl_subsurface_set_desync(box.sub);
    box.parent = parent;
  }
  // Centred in surface units: a box 800 pixels wide at scale 2 on a width of 1920 sits at (1920 -
  // 400) / 2 = 760. A box larger than the parent starts at 0.
  wl_subsurface_set_position(box.sub, std::max(0, (width - bw / scale) / 2),
                             std::max(0, (height - bh / scale) / 2));
  wl_surface_set_buffer_scale(box.surface, scale);
  wl_surface_attach(box.surface, buffer, 0, 0);
  wl_surface_damage_buffer(box.surface, 0, 0, bw, bh);
  wl_surface_commit(box.surface);
  // The position takes effect with the parent's next commit.
  wl_surface_commit(parent);
  box.lines = lines;
  box.scale = scale;
  box.shown = true;
}

void lock_box_hide() {
  if (!box.shown)
    return;
  // Committing a null buffer unmaps the box but keeps its surfaces, which the next show on the
  // same parent reuses.
  wl_surface_attach(box.surface, nullptr, 0, 0);
  wl_surface_commit(box.surface);
  box.shown = false;
  box.lines.clear();
}

// Has to come before the parent is destroyed, as lock_forget_output does it; a box on another
// parent stays.
void lock_box_forget(wl_surface *parent) {
  if (box.parent == parent)
    drop_subsurface();
}

void lock_fill_surface(wl_surface *surface, int width, int height) {
  // The colour the engine's surfaces are cleared to.
  static const uint32_t background =
      0xff000000 | get_pixel_resource(nullptr, 0, "background", "Background");
  wl_buffer *buffer = shm_buffer(width, height, [&](uint32_t *pixels) {
    std::fill(pixels, pixels + static_cast<size_t>(width) * height,
              background);
  });
  if (!buffer)
    return;
  // One pixel per surface unit is enough for a single colour, whatever the output's scale.
  wl_surface_set_buffer_scale(surface, 1);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, width, height);
  wl_surface_commit(surface);
}
