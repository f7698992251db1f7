// The catalogue of engines the mode can show, the values each layout
// implies, the mode's option-bound globals and its descriptor.
//
// Everything here is constant data plus the rule that turns the "engine"
// resource into a catalogue index; geometry and drawing live elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct ModeDescriptor;

constexpr int ENGINE_MAX_CYLINDERS = 12;
constexpr int ENGINE_MODEL_COUNT = 10;
// Degrees of crank rotation in one four-stroke cycle.
constexpr int ENGINE_CYCLE_DEGREES = 720;

struct EngineModel {
  int32_t cylinders;
  int32_t layout_angle; // 0 inline, 180 flat, anything else a V
  // Cylinder c fires when crank angle + offset is a multiple of 720.
  int32_t firing_offsets[ENGINE_MAX_CYLINDERS];
  int32_t crank_step; // degrees per frame
  const char *name;
};

// Order matters: random choice by index, listing order, first match wins.
inline constexpr std::array<EngineModel, ENGINE_MODEL_COUNT> engine_models{{
    {3, 0, {0, 240, 480}, 12, "Honda Insight"},
    {4, 0, {0, 180, 540, 360}, 12, "BMW M3"},
    {4, 180, {0, 360, 180, 540}, 12, "VW Beetle"},
    {5, 0, {0, 576, 144, 432, 288}, 12, "Audi Quattro"},
    {6, 0, {0, 240, 480, 120, 600, 360}, 12, "BMW M5"},
    {6, 90, {0, 360, 480, 120, 240, 600}, 12, "Subaru XT"},
    {6, 180, {0, 360, 240, 600, 480, 120}, 12, "Porsche 911"},
    {8, 90, {0, 450, 90, 180, 270, 360, 540, 630}, 15, "Corvette Z06"},
    {10, 90, {0, 72, 432, 504, 288, 360, 144, 216, 576, 648}, 12, "Dodge Viper"},
    {12, 60, {0, 300, 240, 540, 480, 60, 120, 420, 600, 180, 360, 660}, 12,
     "Jaguar XKE"},
}};

enum EngineLayout { ENGINE_INLINE, ENGINE_FLAT, ENGINE_V };

constexpr EngineLayout engine_layout(const EngineModel &m) {
  return m.layout_angle == 0     ? ENGINE_INLINE
         : m.layout_angle == 180 ? ENGINE_FLAT
                                 : ENGINE_V;
}

// Inline engines have one bank; flat and V engines put the even cylinders
// in the first bank and the odd ones in a second, turned by layout_angle.
constexpr int engine_banks(const EngineModel &m) {
  return m.layout_angle == 0 ? 1 : 2;
}

// Distance between neighbouring cylinders along the crankshaft. Two-bank
// engines keep a throw per cylinder, so one bank's cylinders stand 3.3 apart.
constexpr float engine_cylinder_spacing(const EngineModel &m) {
  return m.layout_angle == 0 ? 3.3f : 1.65f;
}

// How much shorter the block is at its far end.
constexpr float engine_block_end_offset(const EngineModel &m) {
  return m.layout_angle == 0 ? 1.6f : 0.0f;
}

constexpr int engine_frames_per_cycle(const EngineModel &m) {
  return ENGINE_CYCLE_DEGREES / m.crank_step;
}

// Frames between two firings, which bounds one flash.
constexpr int engine_flash_frames(const EngineModel &m) {
  return engine_frames_per_cycle(m) / m.cylinders;
}

// Writes the model's two-line title ("BMW M3\n4 Cylinder", "VW Beetle\nFlat
// 4", "Dodge Viper\nV10") into buffer; returns what snprintf returns.
int engine_format_title(char *buffer, size_t size, const EngineModel &m);

// The catalogue index for the "engine" resource: random when name is null,
// empty or "(none)"; otherwise "-" and "_" in name become spaces (in place)
// and the name must equal a model's, ignoring case. An unknown name prints
// the list of models and exits with status 1.
int engine_select_model(char *name);

// The name lookup of engine_select_model on its own: rewrites "-" and "_"
// to blanks in place and returns the matching index, or -1; never prints.
int engine_find_model(char *name);

// Option-bound globals, loaded from the resources before every init.
extern char *engine_name; // "engine": null after a switch, so the next is random
extern int engine_move;   // "move": drift about the screen
extern int engine_spin;   // "spin": tumble, and apply the trackball
extern int engine_titles; // "titles": print the model's name

extern ModeDescriptor engine_mode_descriptor;
