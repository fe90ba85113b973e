#include "storage/storage_drive.h"

#include "platform/vm_platform.h"

namespace {

// The drive's letter code once chosen; negative while none is.
struct StorageDrive {
    int32_t drive;
};
constexpr StorageDrive DRIVE_AT_START = {-1};
StorageDrive g_storage_drive = DRIVE_AT_START;

} // namespace

int32_t get_drive(void) {
    int32_t &drive = g_storage_drive.drive;
    if (drive >= 0) {
        return drive;
    }
    drive = vm_get_removeable_driver();
    if (drive < 0) {
        drive = vm_get_system_driver();
    }
    return drive;
}

void storage_drive_reset(void) {
    g_storage_drive = DRIVE_AT_START;
}
