// The phone's RAM that phases which never run at the same time share: a download's buffers, a
// module check's, and the path of an application being started lie in one piece of memory.
// Whoever uses a part takes the buffer first and gives it back when done; a take while another
// holds it fails, so a check can never read what a download is writing, nor the other way.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"
#include "download/http_response.h"
#include "module_check/module_signature.h"

// Who holds the buffer, X(name, text); the text names it in the log line of a refused take.
#define SHARED_BUFFER_USER_LIST(X)                                                                 \
    X(SHARED_BUFFER_FREE, "nobody")                                                                \
    X(SHARED_BUFFER_DOWNLOAD, "the download")                                                      \
    X(SHARED_BUFFER_CHECK, "the module check")                                                     \
    X(SHARED_BUFFER_APP_START, "the application start")

typedef uint8_t SharedBufferUser;
#define SHARED_BUFFER_USER_ENUM(name, text) name,
enum : SharedBufferUser { SHARED_BUFFER_USER_LIST(SHARED_BUFFER_USER_ENUM) };
#undef SHARED_BUFFER_USER_ENUM

// What lives while a download runs: its buffers, and the splash screen's text, which a
// progress figure draws from inside the download's callback. The splash text is also used
// while nobody holds the buffer (a paint), never while a check or an application start does.
struct DownloadBuffers {
    HttpResponse response;                     // the response being read
    uint8_t io[HTTP_IO_BUFFER_SIZE];           // the request while it is sent, then reads
    uint8_t apn_record[VM_APN_INFO_SIZE];      // the access point as last read
    char query_suffix[HTTP_QUERY_SUFFIX_SIZE]; // "&imsi=...&ua=..." of the request
    vm_wchar splash_text[SPLASH_TEXT_CHARS];   // one line of the splash screen
};

union SharedBuffer {
    DownloadBuffers download;
    ModuleSignature check; // the block, the hash state and the payload's reads
    vm_wchar app_path[APP_PATH_UCS2_BYTES / sizeof(vm_wchar)]; // what vm_start_app is handed
};

extern SharedBuffer g_shared_buffer;

// Takes the buffer for who: true when it was free or is who's already (a download started
// again from inside its own callback keeps it). Otherwise logs who holds it and gives false.
bool shared_buffer_take(SharedBufferUser who);
// Gives the buffer back if who holds it.
void shared_buffer_give(SharedBufferUser who);
// Who holds it now.
SharedBufferUser shared_buffer_holder(void);

// For tests only: free and zeroed, as at program start.
void shared_buffer_reset(void);
