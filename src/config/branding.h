// The branding files written beside the store module, and the splash logo.
#pragma once

#include <stdint.h>

// The splash logo: the bytes of the resource "logo", kept for the whole run once loaded.
struct LogoImage {
    uint8_t *data; // null while loading has not succeeded
    int32_t size;  // bytes of data
    int32_t width; // pixels
    int32_t height;
};

// Tells storage the build directory that the configuration asks for, creates the storage
// directories and writes "vesksm.color" (only when missing),
// "vesksm.banner" and "vesksm.blogo" (when configured). Called at the create event, right
// after load_config.
void export_branding(void);

// The logo record, never null. The first successful call loads the logo and writes it to
// "vesksm.logo"; while loading fails, data stays null and the next call tries again.
LogoImage *load_logo(void);

// For tests only, at the end of a run: frees the logo with vm_free; no logo is loaded then.
void branding_reset(void);
