// The platform the trampoline test runs on: a lookup by name into operations that record
// what they were given, built apart so that they can be compiled in the other instruction set.
#pragma once

#include "platform/vm_types.h"

namespace fake {

// What the last operation received, in the order of its parameters.
extern intptr_t received[8];
extern int received_count;

// Lookups of each name so far, and whether the lookup finds the operation by that name.
int lookups(const char *name);
void set_present(const char *name, bool present);
void forget(); // every operation present again, nothing counted or received

void *lookup(const char *name);

} // namespace fake
