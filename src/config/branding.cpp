#include "config/branding.h"

// Not built yet: no directory or file is written.
void export_branding(void) {}
