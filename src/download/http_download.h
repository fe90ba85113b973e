// The downloader: one HTTP download at a time over the platform's TCP service, into a file
// on storage, resuming from the bytes already there. It reports to its client only through
// the callback given to http_download, synchronously, from inside its own operations: a
// report with each event (download/download_report.h), which is all a client reads of it.
#pragma once

#include <stdint.h>

#include "download/download_report.h"

typedef void (*DownloadCallback)(const DownloadReport *report);

// The single download record. Zero at program start.
struct DownloadContext {
    int32_t timer_id;          // the one armed timer (watchdog or retry); 0: none
    char *url;                 // owned copy of the URL being fetched
    char *host;                // owned: the URL's host (direct route) or the proxy address
    int32_t total_size;        // size of the whole remote file; 0 until the headers give it
    int32_t done_size;         // bytes now in the target file: the resume point
    int32_t header_done;       // 1 once the response headers have ended on this connection
    int32_t received_bytes;    // bytes received on every connection since program start
    char *file_path;           // owned copy of the target file's path
    int32_t create_fail_count; // refused connects that led to a retry, for the program's life
    int32_t http_status;       // status code of the current response
    int32_t line_len;          // bytes in the header-line buffer
    DownloadCallback callback; // the client's event function; may be null
};

// The connection record.
struct HttpConnection {
    int32_t retry_left;   // reconnects still allowed after a lost connection (3 per start)
    int32_t port;         // port to connect to (80)
    int32_t apn;          // route: VM_TCP_APN_NET (direct) or VM_TCP_APN_WAP (proxy)
    int32_t http_handle1; // the TCP connection; -1: none
    int32_t file_handle;  // the target file while open for writing; -1: none
};

extern DownloadContext g_download_context;
extern HttpConnection g_http_retest_apn;

// Starts fetching url into file_path (both copied). resume non-zero continues a file that is
// there. Reports DOWNLOAD_STARTED before it returns, and may report DOWNLOAD_FAILED (a URL or
// path that cannot be used, which is final) or DOWNLOAD_STORAGE_FAILED too. Call it only while
// no download is under way (or from inside a report that says the download is over).
void http_download(const char *url, const char *file_path, DownloadCallback callback,
                   int32_t resume);

// Hands event to the client's callback, when there is one, in a report without a cause.
void http_notify(DownloadEvent event);
// Reads the phone's access point and picks the route: through its proxy when it names one
// (other than "0.0.0.0"), else direct.
void http_check_apn(void);
// Picks the route, sets host and port for it, opens the connection and arms the watchdog (or
// the retry timer after a refused connect).
void http_retest_apn(void);
// The watchdog or a retry timer has fired (the armed one): starts the download again from the
// bytes already in the file.
void http_restart(void);
// The event function of the download's connection. Its log lines begin
// "_tcp_callback_application : ", the text they have always had.
void tcp_callback_application(int32_t handle, int32_t event);
// "&imsi=...&ua=..." from the phone's IMSI and user agent, each escaped for a query; valid
// until the next call.
const char *http_query_suffix(void);

// For tests only: closes what the downloader holds, frees its texts and puts its records and
// its buffers back to program start. Call it while the run's platform is still there.
void http_download_reset(void);
