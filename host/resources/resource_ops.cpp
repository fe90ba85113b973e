#include "core/host_ops.h"

namespace host {

// Not built yet: the launcher finds none of these operations.
void register_resource_ops(OpTable &) {}

} // namespace host
