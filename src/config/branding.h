// The branding files written beside the store module.
#pragma once

// Creates the storage directories and writes the branding files. Called at the create event,
// right after load_config.
void export_branding(void);
