// The lookup a store module is given (sm_host_api.lookup). It hands out the host's operations
// as the launcher's lookup does, except those through which a module registers something that
// the host calls back later (its key, pen and system event callbacks, its timers, its TCP
// connections): the module gets operations of its own for those, so that the module host
// knows what each module registered and can drop what is left at its unload. An operation the
// host lacks answers its failure value, as the launcher's glue does (a stub made from the list
// of operations), or is null when the list does not name it.
#pragma once

#include <cstddef>

#include "modules/sm_host_interface.h"

namespace host::modules {

using ModuleLookup = sm_op_fn (*)(const char *name);

// The lookup of the module in slot (0 to kMaxLoaded - 1).
ModuleLookup module_lookup(size_t slot);

// The module's own form of the operation name for the module in slot; null when the operation
// is not one through which something is registered.
sm_op_fn own_operation(size_t slot, const char *name);

// A function of the operation name's type that answers its failure value; null for a name the
// list of operations does not have.
sm_op_fn failing_operation(const char *name);

} // namespace host::modules
