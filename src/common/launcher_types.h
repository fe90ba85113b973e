// Types shared by the launcher's subsystems that have no owner's header yet. MessageId lives
// in config/message_strings.h, LauncherState in shell/launcher_state.h, DownloadEvent in
// download/download_event.h (still reached through here by headers that include this one).
#pragma once

#include <stdint.h>

#include "download/download_event.h"
