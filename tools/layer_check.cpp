// Links one library's objects with the libraries it says it uses (see
// nocturne_add_library); never run.
#include "base/host.h"

#ifdef LAYER_CHECK_PROGRAM_TABLE
// The host's top reads the descriptor that each program defines.
HostDescriptor *nocturne_function_table = nullptr;
#endif

int main() { return 0; }
