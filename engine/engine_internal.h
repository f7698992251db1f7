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
