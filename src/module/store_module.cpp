#include "module/store_module.h"

// Not built yet: no module is ever loaded, so there is nothing to unload.
void unload_sm(void) {}
