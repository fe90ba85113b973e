// For tests only: puts the whole launcher back to program start, so that one process can run
// the launcher many times, in any order. The phone starts every run in a fresh process and
// never calls this.
#pragma once

// Frees, through vm_free, what the launcher keeps for the whole run (url, banner, logo, build
// directory), then gives every global its start value and forgets the platform's lookup.
// Call it while the platform of the run is still there (its heap takes the blocks back), or
// when nothing is kept.
void launcher_reset(void);
