// The catalogue's invariants, checked when the program is built, and the
// two things done with a model's name: choosing a model by it and titling
// the model.
#include "engine/catalog.h"

#include "base/host.h"
#include "base/message_text.h"
#include "base/yarandom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// The animation only ever shows crank angles that are multiples of the
// step, fires exactly one cylinder every flash_frames frames, and wraps the
// crank at 720; each of these rests on one property of the table.
constexpr bool offsets_are_multiples_of_step(const EngineModel &m) {
  for (int c = 0; c < m.cylinders; c++)
    if (m.firing_offsets[c] % m.crank_step != 0)
      return false;
  return true;
}

constexpr bool offsets_evenly_spaced(const EngineModel &m) {
  if (ENGINE_CYCLE_DEGREES % m.cylinders != 0)
    return false;
  std::array<int32_t, ENGINE_MAX_CYLINDERS> sorted{};
  for (int c = 0; c < m.cylinders; c++)
    sorted[c] = m.firing_offsets[c];
  std::sort(sorted.begin(), sorted.begin() + m.cylinders);
  for (int c = 0; c < m.cylinders; c++)
    if (sorted[c] != c * (ENGINE_CYCLE_DEGREES / m.cylinders))
      return false;
  return true;
}

constexpr bool unused_offsets_are_zero(const EngineModel &m) {
  for (int c = m.cylinders; c < ENGINE_MAX_CYLINDERS; c++)
    if (m.firing_offsets[c] != 0)
      return false;
  return true;
}

constexpr bool catalogue_is_sound() {
  for (const EngineModel &m : engine_models) {
    if (m.cylinders < 1 || m.cylinders > ENGINE_MAX_CYLINDERS)
      return false;
    if (m.crank_step <= 0 || ENGINE_CYCLE_DEGREES % m.crank_step != 0)
      return false;
    if (!offsets_are_multiples_of_step(m) || !offsets_evenly_spaced(m) ||
        !unused_offsets_are_zero(m))
      return false;
    // Two-bank engines split the cylinders evenly between the banks.
    if (engine_banks(m) == 2 && m.cylinders % 2 != 0)
      return false;
    if (m.name == nullptr || m.name[0] == '\0')
      return false;
  }
  return true;
}

static_assert(engine_models.size() == 10);
static_assert(catalogue_is_sound());

// "(%d cylinders" is closed by the layout.
const char *listing_suffix(const EngineModel &m) {
  switch (engine_layout(m)) {
  case ENGINE_INLINE:
    return ")\n";
  case ENGINE_FLAT:
    return ", flat)\n";
  case ENGINE_V:
    break;
  }
  return ", V)\n";
}

[[noreturn]] void report_unknown_model(const char *name) {
  fprintf(stderr, "%s: unknown engine type \"%s\"\n", progname,
          host_message_text(name).c_str());
  fprintf(stderr, "%s: available models are:\n", progname);
  for (const EngineModel &m : engine_models)
    fprintf(stderr, "\t %-13s (%d cylinders%s", m.name, m.cylinders,
            listing_suffix(m));
  exit(1);
}

} // namespace

int engine_format_title(char *buffer, size_t size, const EngineModel &m) {
  const char *prefix = "";
  const char *suffix = "";
  switch (engine_layout(m)) {
  case ENGINE_INLINE:
    suffix = " Cylinder";
    break;
  case ENGINE_FLAT:
    prefix = "Flat ";
    break;
  case ENGINE_V:
    prefix = "V";
    break;
  }
  return snprintf(buffer, size, "%s\n%s%d%s", m.name, prefix, m.cylinders,
                  suffix);
}

int engine_find_model(char *name) {
  // bmw-m3 and BMW_M3 name the BMW M3 too. The change is kept, so a
  // message about the name shows it as it was compared.
  for (char *p = name; *p != '\0'; p++)
    if (*p == '-' || *p == '_')
      *p = ' ';

  for (int i = 0; i < ENGINE_MODEL_COUNT; i++)
    if (strcasecmp(name, engine_models[i].name) == 0)
      return i;
  return -1;
}

int engine_select_model(char *name) {
  if (name == nullptr || name[0] == '\0' || strcasecmp(name, "(none)") == 0)
    return static_cast<int>(static_cast<uint32_t>(ya_random()) %
                            ENGINE_MODEL_COUNT);
  int index = engine_find_model(name);
  if (index < 0)
    report_unknown_model(name);
  return index;
}
