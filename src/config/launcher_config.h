// The launcher's settings, read once from the embedded configuration text.
#pragma once

// Reads the embedded "cfg" resource into the global configuration. Called at the create event.
void load_config(void);
