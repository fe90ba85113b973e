// The one drive every file of the launcher lies on: chosen at its first use and kept for the
// whole run, so a card put in or taken out later moves no path.
#pragma once

#include <stdint.h>

// The drive letter's code: the memory card when the platform reports one at the first call,
// otherwise the phone's own drive. Negative while the platform gives neither; then the next
// call asks again.
int32_t get_drive(void);

// For tests only: no drive is chosen, as at program start.
void storage_drive_reset(void);
