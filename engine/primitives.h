// The three shapes every part of the engine is made of: a tube along +x
// (pipes, rods, rings, cups, discs and pie-slice sectors), an axis-aligned
// box, and a crank web built from both. They emit immediate-mode quads and
// triangles with normals into whatever is current (a display list being
// compiled, or the frame) and return how many faces they emitted.
//
// The tube reads the angle tables and the viewport size from the state; it
// calls no sin or cos and allocates nothing.
#pragma once

#include <cstdint>

struct EngineState;

// End styles of engine_tube. A tube is hollow when its style is not
// TUBE_SOLID and its inner radius is below its outer radius.
enum {
  TUBE_OPEN = 0,         // hollow: pipe with a ring at each end; solid: band
  TUBE_NEAR_CLOSED = 1,  // hollow: cup with a disc at the near end
  TUBE_FAR_CLOSED = 2,   // hollow: cup with a disc beyond the far end
  TUBE_SOLID = 3,        // always a rod with both end discs
};

// Degrees between rim points for a tube of this outer radius in a viewport
// of this size: 9 for ordinary sizes, finer in large windows, never below 1.
int32_t engine_tube_step(int viewport_width, int viewport_height,
                         float outer_radius);

// Tube whose axis runs from (x, y, z) to (x + length, y, z); the rim point
// at angle a lies at y + sin(a) r, z + cos(a) r. A span other than 0..360
// gives a sector with flat side faces. Needs 0 <= start_angle <= end_angle
// and end_angle plus one step below 720.
int32_t engine_tube(EngineState *state, float x, float y, float z,
                    float length, float outer_radius, float inner_radius,
                    int ends, int32_t start_angle, int32_t end_angle);

// Box from x to x + width, y to y + height and z - depth to z: 6 faces.
void engine_box(float x, float y, float z, float width, float height,
                float depth);

// A crank web at x: slab plus counterweight sector.
int32_t engine_crank_web(EngineState *state, float x);
