// The size image's platform: every lookup fails, and one entry starts the launcher the way
// the phone's loader does. The image is measured, never run; linked with --gc-sections it
// keeps exactly what the launcher reaches from its start.
#include "platform/vm_platform.h"

namespace {

void *lookup_nothing(const char *) {
    return nullptr;
}

} // namespace

extern "C" void size_image_start(void) {
    vm_app_start(lookup_nothing);
}
