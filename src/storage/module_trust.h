// The launcher's check that a module file comes from the store's operator: its signature
// block verifies against the public key in the embedded resource "sm.pub". Besides opening,
// sizing and closing the file it needs vm_file_seek and vm_file_read of the platform.
#pragma once

#include <stdint.h>

// 1 when the file at the narrow drive path carries a valid signature by the operator's key,
// otherwise 0 (no key, a key that does not parse, a file that cannot be opened or read, and
// every bad signature alike). A refusal is logged with its reason.
int32_t module_origin_ok(const char *narrow_path);

// For tests only: the parse buffer as at program start.
void module_trust_reset(void);
