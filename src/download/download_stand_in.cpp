// STAND-IN, to be deleted when the downloader lands: the records and a start that only says
// that a download starts. It lets the launcher link and its state machine be tested; it
// fetches nothing, opens nothing and arms nothing.
#include "download/http_download.h"

#include "platform/vm_log.h"
#include "platform/vm_types.h"

DownloadContext g_download_context;
HttpConnection g_http_retest_apn = {3, 80, VM_TCP_APN_NET, -1, -1};

void http_download(const char *url, const char *file_path, DownloadCallback callback,
                   int32_t resume) {
    (void)url;
    LOG_TRACE("http_download : %s, %d", file_path != nullptr ? file_path : "", (int)resume);
    if (callback != nullptr) {
        callback(DOWNLOAD_STARTED);
    }
}
