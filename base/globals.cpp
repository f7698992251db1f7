// The process-wide names that every message and resource lookup reads.
// Defined in the host's ground library, below every other layer, so that
// any of them may read them; start-up sets them once.
#include "base/host.h"

extern "C" {
const char *progname = "";
const char *progclass = "";
int mono_p = 0;
}
