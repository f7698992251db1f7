// One ModeContext per window: its colours, graphics context, standard
// resources and the mode's variables; lazy initialisation of the mode on
// the first draw, event or size change; dispatch of the mode's callbacks;
// and the mode's state array, shared by at most two screen slots.
#include "modeshim/modeshim.h"
#include "base/alloc.h"

#include "base/event_helper.h"
#include "base/resources.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The pause while an animated erase is in progress.
constexpr unsigned long ERASE_STEP_DELAY = 33333;

// Checked in every build: these guard the state array shared by screens.
#define MODESHIM_CHECK(condition)                                              \
  do {                                                                         \
    if (!(condition)) {                                                        \
      fprintf(stderr, "%s: %s:%d: assertion failed: %s\n", progname,           \
              __FILE__, __LINE__, #condition);                                 \
      abort();                                                                 \
    }                                                                          \
  } while (0)

// Slot 0 gives mask 1 and slot 1 gives mask 2, so a live_displays of 3 means both slots are taken.
// The same mask serves live_displays (a window exists) and initialized_displays (the mode has
// state for it).
unsigned long slot_bit(const ModeContext *mi) {
  return 1UL << mi->screen_number;
}

bool slot_initialized(const ModeContext *mi) {
  return (mi->mode_table->initialized_displays & slot_bit(mi)) != 0;
}

// A float resource as a long, truncated toward zero; values beyond the
// range of long (and NaN) would be undefined, so they are bounded.
long truncate_to_long(double value) {
  // NaN fails both range tests below and would reach the cast, so it is caught first.
  if (std::isnan(value))
    return 0;
  constexpr double LIMIT = 9.2233720368547748e18; // 2^63
  // The largest 64-bit long is 2^63 - 1, which a double can only hold rounded up to 2^63; hence >=
  // and not >. Inside the bounds 1.9 becomes 1 and -1.9 becomes -1.
  if (value >= LIMIT)
    return std::numeric_limits<long>::max();
  if (value <= -LIMIT)
    return std::numeric_limits<long>::min();
  return static_cast<long>(value);
}

void read_standard_resources(ModeContext *mi) {
  Display *dpy = mi->display;
  Colormap cmap = mi->window_attributes.colormap;
  mi->delay = get_integer_resource(dpy, "delay", "Usecs");
  mi->cycles = get_integer_resource(dpy, "cycles", "Int");
  mi->count = get_integer_resource(dpy, "count", "Int");
  mi->size = get_integer_resource(dpy, "size", "Int");
  mi->use3d = get_boolean_resource(dpy, "use3d", "Boolean");
  mi->delta3d = truncate_to_long(get_float_resource(dpy, "delta3d", "Float"));
  mi->right3d = get_pixel_resource(dpy, cmap, "right3d", "Color");
  mi->left3d = get_pixel_resource(dpy, cmap, "left3d", "Color");
  mi->both3d = get_pixel_resource(dpy, cmap, "both3d", "Color");
  mi->none3d = get_pixel_resource(dpy, cmap, "none3d", "Color");
  mi->wireframe = get_boolean_resource(dpy, "wireframe", "Boolean");
  mi->on_root = modeshim_window_on_root(mi);
  mi->fps_enabled = get_boolean_resource(dpy, "doFPS", "DoFPS");
  mi->meter_depth = -1.0;

  // Keeps the configured delay within 0 and MODESHIM_DELAY_MAX. A draw hook may still change
  // mi->delay later, and modeshim_draw then applies the lower bound only.
  if (mi->delay < 0)
    mi->delay = 0;
  if (mi->delay > MODESHIM_DELAY_MAX)
    mi->delay = MODESHIM_DELAY_MAX;
}

// A float counts as changed only beyond its own rounding noise.
bool float_changed(float current, float value) {
  // The tolerance is relative, about one millionth: around 100 it is roughly 0.000095, so
  // 100.00005 counts as unchanged and 100.001 as changed. Around 0 it is 0, and any other number
  // is a change.
  float tolerance = std::fabs(current) * (1.0f / 1048576.0f);
  return value < current - tolerance || value > current + tolerance;
}

bool same_text(const char *a, const char *b) {
  // Null equals only null; an unset string and an empty one are different values.
  if (!a || !b)
    return a == b;
  return strcmp(a, b) == 0;
}

// The mode's globals are shared by all its screens, so a new value
// discards every screen's state first.
void load_variables(ModeContext *mi) {
  const ModeOptions *options = mi->mode_table->options;
  if (!options)
    return;
  Display *dpy = mi->display;
  for (int k = 0; k < options->variable_count; k++) {
    const ModeVariable &v = options->variables[k];
    switch (v.kind) {
    case MODE_VARIABLE_INT:
    case MODE_VARIABLE_BOOL: {
      int value = v.kind == MODE_VARIABLE_INT
                      ? get_integer_resource(dpy, v.resource_name,
                                             v.resource_class)
                      : get_boolean_resource(dpy, v.resource_name,
                                             v.resource_class);
      // Both kinds store through an int pointer, so a variable listed as BOOL must be a full int
      // too.
      int *global = static_cast<int *>(v.variable);
      if (value != *global) {
        // The discard comes before the assignment so that the mode's free and release hooks still
        // run with the old value.
        modeshim_discard_state(mi);
        *global = value;
      }
      break;
    }
    case MODE_VARIABLE_FLOAT: {
      float value = static_cast<float>(
          get_float_resource(dpy, v.resource_name, v.resource_class));
      float *global = static_cast<float *>(v.variable);
      if (float_changed(*global, value)) {
        modeshim_discard_state(mi);
        *global = value;
      }
      break;
    }
    case MODE_VARIABLE_STRING: {
      char *value = get_string_resource(dpy, v.resource_name, v.resource_class);
      char **global = static_cast<char **>(v.variable);
      if (same_text(*global, value)) {
        free(value);
      } else {
        modeshim_discard_state(mi);
        // The variable owns its string: it must hold null or a heap string, never a literal. An
        // unchanged value is freed above instead, which leaves the pointer the mode holds valid.
        free(*global);
        *global = value;
      }
      break;
    }
    default:
      abort();
    }
  }
}

void drop_eraser(ModeContext *mi) {
  if (mi->eraser) {
    eraser_free(mi->eraser);
    mi->eraser = nullptr;
  }
}

void initialize_lazily(ModeContext *mi) {
  if (mi->mode_table->init_hook)
    mi->mode_table->init_hook(mi);
  // The bit is set only after the hook has run. modeshim_mi_init takes a set bit as a sign of
  // earlier state and would call the free hook on a record never filled.
  mi->mode_table->initialized_displays |= slot_bit(mi);
}

// The start of a screen that has no state yet: a clean window first.
void start_screen(ModeContext *mi) {
  drop_eraser(mi);
  modeshim_window_clear(mi);
  mi->clear_requested = 0;
  initialize_lazily(mi);
}

} // namespace

// Bounds the slot search, sizes the state array and limits the loop in modeshim_discard_state, so
// it must not grow while an array is allocated.
int modeshim_slot_limit = MODESHIM_X_SLOTS;

ModeContext *modeshim_init(Display *dpy, Window window, ModeDescriptor *mode) {
  auto *mi = static_cast<ModeContext *>(host_calloc(1, sizeof(ModeContext)));
  if (!mode)
    abort();
  mi->mode_table = mode;
  mi->display = dpy;
  mi->window = window;

  // Takes the lowest free slot: with live_displays at 2, slot 1 is busy and the new window gets
  // slot 0.
  int slot = 0;
  while (slot < modeshim_slot_limit && (mode->live_displays & (1UL << slot)))
    slot++;
  if (slot == modeshim_slot_limit)
    abort(); // more windows at once than the state array holds
  mi->screen_number = slot;
  mode->live_displays |= slot_bit(mi);
  mode->initialized_displays &= ~slot_bit(mi);

  // The window is opened before the resources are read, because the colour lookups use the
  // colormap in window_attributes. The mode's init hook does not run here; the first draw, reshape
  // or handled event triggers it.
  modeshim_window_open(mi);
  mi->created_marker = 1;

  read_standard_resources(mi);
  load_variables(mi);
  return mi;
}

unsigned long modeshim_draw(Display *dpy, Window window, ModeContext *mi) {
  // A draw hook may change mi->delay for one frame. With 20000 configured and 500 set by the hook,
  // this call returns 500 and the next frame starts from 20000 again.
  long configured_delay = mi->delay;

  if (mi->clear_requested) {
    if (mi->erase_animated) {
      // One erase step per call: while a state comes back, the mode is not drawn and the caller is
      // asked to return after ERASE_STEP_DELAY.
      mi->eraser = erase_window(dpy, window, mi->eraser);
      if (mi->eraser)
        return ERASE_STEP_DELAY;
      mi->clear_requested = 0;
    } else {
      modeshim_window_clear(mi);
      mi->clear_requested = 0;
    }
  }

  if (!slot_initialized(mi)) {
    start_screen(mi);
    // The init hook may itself ask for a clear; returning 0 lets the next call handle it without
    // delay, before anything is drawn.
    if (mi->clear_requested)
      return 0;
  }

  if (mi->mode_table->draw_hook)
    mi->mode_table->draw_hook(mi);

  long delay = mi->delay;
  mi->delay = configured_delay;
  if (mi->clear_requested)
    return 0;
  return delay < 0 ? 0 : static_cast<unsigned long>(delay);
}

void modeshim_redraw(Display *, Window, ModeContext *mi) {
  // Before the slot has state there is nothing to repaint, and the first draw clears the window
  // anyway.
  if (mi && slot_initialized(mi) && mi->mode_table->redraw_hook)
    mi->mode_table->redraw_hook(mi);
}

void modeshim_reshape(Display *dpy, Window window, ModeContext *mi, int width,
                      int height) {
  if (!mi || (width == mi->window_attributes.width &&
              height == mi->window_attributes.height))
    return;
  mi->window_attributes.width = width;
  mi->window_attributes.height = height;

  // A pending clear is finished at once instead of continuing an animated erase begun at the old
  // size.
  if (mi->clear_requested) {
    drop_eraser(mi);
    modeshim_window_clear(mi);
    mi->clear_requested = 0;
  }

  if (slot_initialized(mi) && mi->mode_table->reshape_hook) {
    mi->mode_table->reshape_hook(mi, width, height);
    return;
  }
  // With no state yet, or no reshape hook, the mode is started afresh at the new size. The hook
  // sees the new size, since window_attributes was updated above.
  modeshim_window_clear(mi);
  mi->erase_animated = 0;
  initialize_lazily(mi);
}

Bool modeshim_event(Display *dpy, Window window, ModeContext *mi,
                    XEvent *event) {
  if (!mi)
    return False;
  ModeDescriptor *mode = mi->mode_table;
  if (mode->event_hook) {
    // An event can arrive before the first draw, so the state is created before the mode's event
    // hook runs.
    if (!slot_initialized(mi))
      start_screen(mi);
    return mode->event_hook(mi, event);
  }
  if (!screenhack_event_helper(dpy, window, event))
    return False;
  // With a clear pending, the state is dropped and the bit reset, so the next draw erases first
  // and then starts the mode again. Otherwise the mode restarts in place.
  if (mi->clear_requested) {
    if (mode->free_hook)
      mode->free_hook(mi);
    mode->initialized_displays &= ~slot_bit(mi);
  } else if (mode->init_hook) {
    mode->init_hook(mi);
  }
  return True;
}

void modeshim_free(Display *dpy, Window window, ModeContext *mi) {
  ModeDescriptor *mode = mi->mode_table;
  if (mi->eraser)
    eraser_free(mi->eraser);

  // The free hook goes before modeshim_release_all, which frees the array holding this slot's
  // record. The array itself goes only with the mode's last live window.
  if (mode->free_hook && slot_initialized(mi)) {
    mode->free_hook(mi);
    mode->initialized_displays &= ~slot_bit(mi);
  }

  MODESHIM_CHECK(mode->live_displays & slot_bit(mi));
  mode->live_displays &= ~slot_bit(mi);
  if (!mode->live_displays)
    modeshim_release_all(mi);

  modeshim_window_close(mi);
  free(mi->color_list);
  free(mi->pixel_list);
  free(mi);
}

void *modeshim_mi_init(ModeContext *mi, size_t record_size,
                       void **state_array) {
  ModeDescriptor *mode = mi->mode_table;
  // One state array for all the screens of a mode.
  MODESHIM_CHECK((!mode->state_array && !*state_array) ||
                 mode->state_array == state_array);
  mode->state_array = state_array;

  if (!*state_array) {
    *state_array = calloc(static_cast<size_t>(modeshim_slot_limit), record_size);
    if (!*state_array)
      host_out_of_memory();
  }

  // A re-initialisation releases the slot's previous state first.
  if (mode->free_hook && slot_initialized(mi))
    mode->free_hook(mi);

  // Records lie side by side: with a record_size of 40, slot 1 starts at byte 40. Every call for a
  // mode must pass the same size, as the array was allocated with the first one.
  char *record = static_cast<char *>(*state_array) +
                 static_cast<size_t>(mi->screen_number) * record_size;
  memset(record, 0, record_size);
  return record;
}

void modeshim_discard_state(ModeContext *mi) {
  ModeDescriptor *mode = mi->mode_table;
  if (!mode->initialized_displays)
    return;
  if (mode->free_hook) {
    // The caller's context is lent to each initialised slot in turn, since screen_number is what
    // selects the record; its other fields remain the caller's. The own slot must be restored
    // before returning.
    int own_slot = mi->screen_number;
    for (int slot = 0; slot < modeshim_slot_limit; slot++) {
      mi->screen_number = slot;
      if (slot_initialized(mi))
        mode->free_hook(mi);
    }
    mi->screen_number = own_slot;
  }
  // Live windows keep their slots; with the initialised bits cleared, each one starts its mode
  // again when next drawn.
  modeshim_release_all(mi);
}

void modeshim_release_all(ModeContext *mi) {
  ModeDescriptor *mode = mi->mode_table;
  // The hook runs while the state array still exists.
  if (mode->release_hook)
    mode->release_hook(mi);
  if (mode->state_array) {
    // Both pointers must become null together: modeshim_mi_init aborts when the mode has no array
    // registered but the mode's own pointer is still set.
    free(*mode->state_array);
    *mode->state_array = nullptr;
    mode->state_array = nullptr;
  }
  mode->initialized_displays = 0;
}

EraserState *erase_window(Display *, Window, EraserState *eraser) {
  return eraser;
}

void eraser_free(EraserState *) {}
