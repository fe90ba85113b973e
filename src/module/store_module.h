// The loaded store module and its numbered entries.
#pragma once

// Unloads the store module when one is loaded.
void unload_sm(void);
