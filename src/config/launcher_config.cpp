#include "config/launcher_config.h"

// Not built yet: every setting keeps its default.
void load_config(void) {}
