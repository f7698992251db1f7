// GL start-up of a mode context and GL error checks.
#pragma once

struct ModeContext;

// First call for a context: creates its EGL surface and context and clears
// the window to the "background" colour. Later calls only make it current
// again. Returns the address of the context's GL-context slot, which holds
// the EglWindowContext.
void **init_GL(ModeContext *);
// Empties the GL error queue.
void clear_gl_error();
// Returns when no GL error is pending; otherwise reports the first one,
// labelled with the operation just performed, and exits with status 1.
void check_gl_error(const char *label);
// The text check_gl_error prints for a GL error code; codes outside the
// known set are formatted into buf as "unknown error %d".
const char *gl_error_text(unsigned code, char *buf, int size);
