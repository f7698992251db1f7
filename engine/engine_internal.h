// What the engine mode's own files share: the per-screen state array and
// the drawing steps that one file does for another.
#pragma once

#include "engine/engine.h"

// The adapter's state array for this mode: one EngineState per screen.
extern EngineState *engine_states;

// The record of the context's screen.
EngineState *engine_state_of(ModeContext *mi);

// The firing pass of a frame, drawn on the frame's current matrix; returns
// the faces drawn.
int32_t engine_firing_pass(EngineState *state);

// The crankshaft and piston lists for the viewport's fineness, built the
// first time it is drawn at and kept for a return to it; the context must
// be current.
void engine_build_lists(EngineState *state);
void engine_match_lists(EngineState *state);

// The crankshaft with its flywheel, and one piston, emitted into the
// current display list; the state's model and throw width must be set.
// Return the faces emitted.
int32_t engine_build_crankshaft(EngineState *state);
int32_t engine_build_piston(EngineState *state);

// Everything of one frame up to the crank advance, in the current context
// and projection; returns the faces drawn. A replay leaves the rotator
// where it is.
int32_t engine_render(EngineState *state, int width, int height,
                      bool replay = false);
