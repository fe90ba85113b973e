// What a download keeps in the shared buffer (common/shared_buffer.h) from its start to its
// end.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "common/shared_buffer.h"
#include "download/http_response.h"
#include "platform/vm_types.h"

struct DownloadBuffers {
    HttpResponse response;                     // the response being read
    uint8_t io[HTTP_IO_BUFFER_SIZE];           // the request while it is sent, then reads
    uint8_t apn_record[VM_APN_INFO_SIZE];      // the access point as last read
    char query_suffix[HTTP_QUERY_SUFFIX_SIZE]; // "&imsi=...&ua=..." of the request
};
static_assert(fits_shared_buffer<DownloadBuffers>(), "a download's buffers fit the shared buffer");

inline DownloadBuffers &download_buffers(void) {
    return shared_buffer_as<DownloadBuffers>();
}
