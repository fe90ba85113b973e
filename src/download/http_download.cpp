// The download's records, its start, the route, the connect and the timers.
#include "download/http_download.h"

#include <string.h>

#include "common/dup_string.h"
#include "common/launcher_limits.h"
#include "common/same_text.h"
#include "common/shared_buffer.h"
#include "common/wide_path.h"
#include "download/download_buffers.h"
#include "download/download_internal.h"
#include "download/http_request.h"
#include "log/log_text.h"
#include "log/text_format.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"

namespace {

const DownloadContext DOWNLOAD_CONTEXT_AT_START = {};
const HttpConnection CONNECTION_AT_START = {HTTP_RECONNECTS, HTTP_DEFAULT_PORT, VM_TCP_APN_NET, -1,
                                            -1};
const HttpRun HTTP_RUN_AT_START = {};

} // namespace

DownloadContext g_download_context = DOWNLOAD_CONTEXT_AT_START;
HttpConnection g_http_retest_apn = CONNECTION_AT_START;
HttpRun g_http_run = HTTP_RUN_AT_START;

namespace {

// The access point's record as the last query left it, in the download's shared buffer.
auto apn_record(void) -> uint8_t (&)[VM_APN_INFO_SIZE] {
    return download_buffers().apn_record;
}

#define DOWNLOAD_CAUSE_NAME(name, text) #name,
const char *const CAUSE_NAMES[] = {DOWNLOAD_CAUSE_LIST(DOWNLOAD_CAUSE_NAME)};
#undef DOWNLOAD_CAUSE_NAME
#define DOWNLOAD_CAUSE_TEXT(name, text) text,
const char *const CAUSE_TEXTS[] = {DOWNLOAD_CAUSE_LIST(DOWNLOAD_CAUSE_TEXT)};
#undef DOWNLOAD_CAUSE_TEXT
static_assert(sizeof CAUSE_TEXTS / sizeof CAUSE_TEXTS[0] == DOWNLOAD_CAUSE_COUNT,
              "every cause has a text");

// The proxy that the access point names, read into apn_record(). A failed query counts as
// no proxy, so the connection goes direct.
const char *query_proxy(int32_t *port) {
    memset(apn_record(), 0, sizeof apn_record());
    if (vm_get_apn_info(apn_record()) < 0) {
        memset(apn_record(), 0, sizeof apn_record());
    }
    apn_record()[VM_APN_INFO_SIZE - 1] = 0; // the address ends inside the record
    memcpy(port, apn_record() + VM_APN_PROXY_PORT_OFFSET, sizeof *port);
    return reinterpret_cast<const char *>(apn_record() + VM_APN_PROXY_ADDR_OFFSET);
}

bool no_proxy(const char *address) {
    return address[0] == 0 || same_text(address, "0.0.0.0");
}

int32_t proxy_port(int32_t port) {
    return port > 0 ? port : static_cast<int32_t>(HTTP_DEFAULT_PORT);
}

// Replaces an owned text by a copy of length bytes of text; false when the heap has no room.
bool replace_text(char **field, const char *text, size_t length) {
    char *copy = dup_bytes(text, length); // first, as text may be the old copy itself
    vm_free(*field);
    *field = copy;
    return copy != nullptr;
}

// Every timer of the downloader: the wait before a reconnect, or a restart.
void timer_callback(int32_t timer_id) {
    DownloadContext &ctx = g_download_context;
    vm_delete_timer_ex(timer_id);
    if (ctx.timer_id != timer_id && ctx.timer_id != 0) {
        return; // a timer that was replaced: the armed one decides
    }
    ctx.timer_id = 0;
    if (g_http_run.timer_cause == HTTP_TIMER_BACKOFF) {
        http_backoff_fired();
    } else {
        http_restart();
    }
}

// Makes the target file ready and proves that it can be written before any request goes out
// (a read-only or missing card costs no request): the size of what is there when resuming,
// opened for appending, which changes nothing; else a new empty file. -1 when it does not
// open for writing. The file is opened for the body only once a response has been accepted.
int32_t prepare_file(const vm_wchar *wide_path, int32_t resume) {
    int32_t done = 0;
    bool resumed = false;
    if (resume != 0) {
        int32_t handle = vm_file_open(wide_path, VM_MODE_READ, 1);
        if (handle >= 0) {
            uint32_t size = 0;
            // A size that cannot be read is no resume point: start from 0.
            if (vm_file_getfilesize(handle, &size) == 0 && size <= INT32_MAX) {
                done = static_cast<int32_t>(size);
                resumed = true;
            }
            vm_file_close(handle);
        }
    }
    int32_t handle =
        vm_file_open(wide_path, resumed ? VM_MODE_APPEND : VM_MODE_CREATE_ALWAYS_WRITE, 1);
    if (handle < 0) {
        return -1;
    }
    vm_file_close(handle);
    return done;
}

// The start cannot be used and no retry can mend it: the download is over, and the client's
// next start makes its copies and checks anew.
void give_up(DownloadCause cause, const char *detail) {
    http_note_end(cause, HTTP_REASON_NONE, detail);
    http_end_download(DOWNLOAD_FAILED);
}

// The URL that cannot be used is named with its fault in one line.
void refuse_url(const char *url, HttpUrlCheck check) {
    char shown[HTTP_URL_LOG_SIZE];
    log_escape_text(shown, sizeof shown, url); // a URL can hold a line end too
    LOG_TRACE("http_download : %s, nothing is requested: %s", http_url_check_text(check), shown);
    give_up(DOWNLOAD_CAUSE_BAD_URL, http_url_check_text(check));
}

} // namespace

const char *download_cause_name(DownloadCause cause) {
    return cause >= 0 && cause < DOWNLOAD_CAUSE_COUNT ? CAUSE_NAMES[cause] : "";
}

const char *download_cause_text(DownloadCause cause) {
    return cause >= 0 && cause < DOWNLOAD_CAUSE_COUNT ? CAUSE_TEXTS[cause] : "an unknown cause";
}

namespace {

void report(DownloadEvent event, DownloadCause cause) {
    const DownloadContext &ctx = g_download_context;
    if (ctx.callback == nullptr) {
        return;
    }
    const HttpRun &run = g_http_run;
    bool with_cause = cause != DOWNLOAD_CAUSE_NONE;
    DownloadReport r = {event,
                        ctx.done_size,
                        ctx.total_size,
                        ctx.http_status,
                        cause,
                        cause == DOWNLOAD_CAUSE_REFUSED ? run.reason : HTTP_REASON_NONE,
                        with_cause ? run.detail : "",
                        run.over};
    ctx.callback(&r);
}

} // namespace

void http_notify(DownloadEvent event) {
    report(event, DOWNLOAD_CAUSE_NONE);
}

void http_notify_end(DownloadEvent event) {
    report(event, g_http_run.cause);
}

void http_note_end(DownloadCause cause, HttpReason reason, const char *detail) {
    HttpRun &run = g_http_run;
    run.cause = cause;
    run.reason = reason;
    const char *text = detail != nullptr ? detail : download_cause_text(cause);
    if (text != run.detail) {
        format_text(run.detail, sizeof run.detail, "%s", text);
    }
}

void http_end_download(DownloadEvent event) {
    http_close_file();
    http_close_connection();
    http_stop_timer();
    shared_buffer_give(SHARED_BUFFER_DOWNLOAD);
    g_http_run.over = true;
    http_notify_end(event);
}

void http_stop_timer(void) {
    if (g_download_context.timer_id != 0) {
        vm_delete_timer_ex(g_download_context.timer_id);
        g_download_context.timer_id = 0;
    }
}

void http_arm_timer(uint32_t ms, HttpTimerCause cause) {
    http_stop_timer();
    g_http_run.timer_cause = cause;
    g_download_context.timer_id = vm_create_timer_ex(ms, timer_callback);
}

void http_close_file(void) {
    if (g_http_retest_apn.file_handle >= 0) {
        vm_file_close(g_http_retest_apn.file_handle);
        g_http_retest_apn.file_handle = -1;
    }
}

void http_close_connection(void) {
    if (g_http_retest_apn.http_handle1 >= 0) {
        vm_tcp_close(g_http_retest_apn.http_handle1);
        g_http_retest_apn.http_handle1 = -1;
    }
}

void http_download(const char *url, const char *file_path, DownloadCallback callback,
                   int32_t resume) {
    DownloadContext &ctx = g_download_context;
    WidePath<HTTP_PATH_UCS2_BYTES> wide_path(file_path != nullptr ? file_path : "");
    LOG_TRACE("http_download : %s, %d", file_path != nullptr ? file_path : "", (int)resume);
    if (!shared_buffer_take(SHARED_BUFFER_DOWNLOAD)) {
        // The memory a download needs is in use: nothing starts, and the client learns it as
        // it learns of a card that cannot take the file, so its next paint tries again. No
        // download holds the buffer, so none is under way.
        ctx.callback = callback;
        g_http_run = HTTP_RUN_AT_START;
        g_http_run.over = true;
        http_note_end(DOWNLOAD_CAUSE_MEMORY_IN_USE, HTTP_REASON_NONE, nullptr);
        http_notify_end(DOWNLOAD_STORAGE_FAILED);
        return;
    }
    // A download still under way is given up, so nothing of it stays open or armed.
    http_close_connection();
    http_close_file();
    http_stop_timer();
    g_http_run = HTTP_RUN_AT_START;
    int32_t done = 0;
    bool path_fits = file_path != nullptr && strlen(file_path) <= HTTP_PATH_MAX;
    if (path_fits) {
        done = prepare_file(wide_path.text, resume);
    } else {
        LOG_FAIL("http_download : no usable target path"); // a cut path names another file
    }
    bool writable = done >= 0;
    ctx.done_size = writable ? done : 0;
    g_http_retest_apn.retry_left = HTTP_RECONNECTS;
    ctx.header_done = 0;
    ctx.callback = callback;
    ctx.line_len = 0;
    ctx.total_size = 0;
    bool url_copied = url != nullptr && replace_text(&ctx.url, url, strlen(url));
    bool path_copied = path_fits && replace_text(&ctx.file_path, file_path, strlen(file_path));
    if (!url_copied) {
        vm_free(ctx.url);
        ctx.url = nullptr;
    }
    if (!path_copied) {
        vm_free(ctx.file_path);
        ctx.file_path = nullptr;
    }
    bool out_of_memory = (url != nullptr && !url_copied) || (path_fits && !path_copied);
    if (out_of_memory) {
        LOG_FAIL("http_download : out of memory");
    }
    // The URL is checked once, here: one that cannot be used is final, as a missing one is.
    HttpUrlCheck url_check = url_copied ? http_check_url(ctx.url, &g_http_run.url) : HTTP_URL_OK;
    g_http_run.largest_size = ctx.done_size;
    http_clear_connection_state();
    http_notify(DOWNLOAD_STARTED);
    if (!path_fits) {
        give_up(DOWNLOAD_CAUSE_NO_TARGET, nullptr);
    } else if (out_of_memory) {
        give_up(DOWNLOAD_CAUSE_NO_MEMORY, nullptr);
    } else if (url == nullptr) {
        refuse_url("", HTTP_URL_MISSING);
    } else if (url_check != HTTP_URL_OK) {
        refuse_url(ctx.url, url_check);
    } else if (!writable) {
        LOG_TRACE("fails to open file %s", file_path);
        http_end_attempt(HTTP_END_STORAGE);
    } else {
        http_retest_apn();
    }
}

void http_check_apn(void) {
    DownloadContext &ctx = g_download_context;
    HttpConnection &conn = g_http_retest_apn;
    int32_t port = 0;
    const char *proxy = query_proxy(&port);
    if (no_proxy(proxy)) {
        if (conn.apn != VM_TCP_APN_NET) {
            conn.port = HTTP_DEFAULT_PORT;
            conn.apn = VM_TCP_APN_NET;
        }
        return;
    }
    if (conn.apn == VM_TCP_APN_WAP && ctx.host != nullptr && same_text(proxy, ctx.host) &&
        port == conn.port) {
        return;
    }
    conn.apn = VM_TCP_APN_WAP;
    replace_text(&ctx.host, proxy, strlen(proxy));
    conn.port = proxy_port(port);
}

void http_retest_apn(void) {
    DownloadContext &ctx = g_download_context;
    HttpConnection &conn = g_http_retest_apn;
    const HttpUrl &parts = g_http_run.url;
    if (ctx.url == nullptr || ctx.file_path == nullptr || parts.host == nullptr) {
        // Only a start that could use its URL and path connects: nothing to fetch here.
        LOG_TRACE("http_retest_apn : no url or target path");
        give_up(DOWNLOAD_CAUSE_NO_TARGET, nullptr);
        return;
    }
    http_check_apn();
    bool host_ok = true;
    if (conn.apn == VM_TCP_APN_NET) {
        host_ok = replace_text(&ctx.host, parts.host, parts.host_len);
        conn.port = parts.port;
    } else {
        // The record was read by the check just now.
        int32_t port = 0;
        memcpy(&port, apn_record() + VM_APN_PROXY_PORT_OFFSET, sizeof port);
        const char *proxy = reinterpret_cast<const char *>(apn_record() + VM_APN_PROXY_ADDR_OFFSET);
        LOG_TRACE("g_http_retest_apn proxy ip : %s", proxy);
        conn.apn = VM_TCP_APN_WAP;
        host_ok = replace_text(&ctx.host, proxy, strlen(proxy));
        conn.port = proxy_port(port);
    }
    if (!host_ok) {
        LOG_FAIL("http_retest_apn : out of memory for the host");
        http_note_end(DOWNLOAD_CAUSE_NO_MEMORY, HTTP_REASON_NONE, nullptr);
        http_fail_attempt(HTTP_TIMER_UNUSABLE_START);
        return;
    }
    LOG_TRACE("http_retest_apn{%s} host:%s:%d", conn.apn == VM_TCP_APN_NET ? "net" : "wap",
              ctx.host, (int)conn.port);
    http_clear_connection_state();
    conn.http_handle1 = vm_tcp_connect(ctx.host, conn.port, conn.apn, tcp_callback_application);
    LOG_INFO("http_handle1 = %d", (int)conn.http_handle1);
    if (conn.http_handle1 == VM_TCP_ERR_NO_ENOUGH_RES) {
        LOG_FAIL("VM_TCP_ERR_NO_ENOUGH_RES");
        http_note_end(DOWNLOAD_CAUSE_NO_RESOURCES, HTTP_REASON_NONE, nullptr);
        http_notify_end(DOWNLOAD_FAILED);
    }
    http_stop_timer();
    if (conn.http_handle1 != VM_TCP_ERR_CREATE_FAILED) {
        http_arm_timer(HTTP_WATCHDOG_MS, conn.http_handle1 == VM_TCP_ERR_NO_ENOUGH_RES
                                             ? HTTP_TIMER_NO_RESOURCES
                                             : HTTP_TIMER_NO_EVENT);
        return;
    }
    LOG_FAIL("VM_TCP_ERR_CREATE_FAILED %d", (int)ctx.create_fail_count);
    http_note_end(DOWNLOAD_CAUSE_CONNECT_REFUSED, HTTP_REASON_NONE, nullptr);
    if (ctx.create_fail_count > static_cast<int32_t>(HTTP_CREATE_RETRY_MAX)) {
        http_end_download(DOWNLOAD_FAILED); // final: no timer is left
        return;
    }
    ++ctx.create_fail_count;
    http_arm_timer(static_cast<uint32_t>(ctx.create_fail_count) * HTTP_CREATE_RETRY_STEP_MS,
                   HTTP_TIMER_CONNECT_REFUSED);
}

void http_restart(void) {
    DownloadContext &ctx = g_download_context;
    HttpRun &run = g_http_run;
    // A silence ends its attempt here; every other timer was armed as its attempt ended.
    if (run.timer_cause == HTTP_TIMER_NO_EVENT) {
        http_note_end(DOWNLOAD_CAUSE_SILENCE, HTTP_REASON_NONE, nullptr);
    } else if (run.timer_cause == HTTP_TIMER_NO_DATA ||
               run.timer_cause == HTTP_TIMER_NO_DATA_LONG) {
        http_note_end(DOWNLOAD_CAUSE_DATA_STOPPED, HTTP_REASON_NONE,
                      http_timer_cause_text(run.timer_cause));
    } else if (run.timer_cause == HTTP_TIMER_TOO_MANY_BYTES) {
        run.received = 0; // the bound holds again from here
    }
    // Every restart says why, and from where the next request asks.
    LOG_TRACE("http_restart : %s, resumes from %d", http_timer_cause_text(run.timer_cause),
              (int)ctx.done_size);
    http_close_file();
    http_close_connection();
    g_http_retest_apn.retry_left = HTTP_RECONNECTS;
    http_clear_connection_state();
    http_notify_end(DOWNLOAD_STARTED);
    http_retest_apn();
}

void http_download_reset(void) {
    DownloadContext &ctx = g_download_context;
    http_close_file();
    http_close_connection();
    http_stop_timer();
    vm_free(ctx.url);
    vm_free(ctx.host);
    vm_free(ctx.file_path);
    ctx = DOWNLOAD_CONTEXT_AT_START;
    g_http_retest_apn = CONNECTION_AT_START;
    g_http_run = HTTP_RUN_AT_START;
    shared_buffer_give(SHARED_BUFFER_DOWNLOAD);
    http_transfer_reset();
}
