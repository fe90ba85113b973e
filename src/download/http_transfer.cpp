// What runs on the open connection: the request, the read batches and what the response
// step decides, and lost connections.
#include <string.h>

#include "common/launcher_limits.h"
#include "common/wide_path.h"
#include "download/download_buffers.h"
#include "download/download_internal.h"
#include "download/http_download.h"
#include "download/http_request.h"
#include "download/http_response.h"
#include "log/log_text.h"
#include "log/text_format.h"
#include "log/vm_log.h"
#include "platform/vm_platform.h"

namespace {

// One connection's state beyond the download's records: the request while the platform takes
// it (a request taken in parts is built again for each part: a read may have used the io
// buffer in between), when it connected, and the progress floor's window (open once the
// headers have ended; it runs from window_at, when done_size was window_base).
struct HttpAttempt {
    int32_t request_len;
    int32_t request_sent;
    uint32_t connected_at;
    bool window_open;
    uint32_t window_at;
    int32_t window_base;
};
const HttpAttempt ATTEMPT_AT_START = {0, 0, 0, false, 0, 0};
HttpAttempt g_attempt = ATTEMPT_AT_START;

// In the shared buffer, which the download holds from its start to its end.
HttpResponse &http_response(void) {
    return download_buffers().response;
}
// The request while the platform takes it, then each read from the connection.
auto http_io(void) -> uint8_t (&)[HTTP_IO_BUFFER_SIZE] {
    return download_buffers().io;
}

// Server text for a log line: escaped and cut, so that a header can never start a line of its
// own.
void log_server_text(const uint8_t *text, uint32_t len) {
    char out[HTTP_LOG_TEXT_MAX + 1];
    log_escape(out, sizeof out, text, len);
    LOG_TRACE("%s", out);
}

// The parts of the chunk line that stay for a whole response, "download(206) " and "/4096",
// made once: only the bytes on storage change from one chunk to the next.
struct ProgressText {
    int32_t status;
    int32_t total;
    uint32_t head_len; // 0 while nothing is made
    uint32_t tail_len;
    char head[sizeof "download() " + FORMAT_DECIMAL_MAX];
    char tail[sizeof "/" + FORMAT_DECIMAL_MAX];
};
const ProgressText PROGRESS_TEXT_AT_START = {0, 0, 0, 0, "", ""};
ProgressText g_progress_text = PROGRESS_TEXT_AT_START;

// The status and how much of the file is on storage: "download(%d) %d/%d", the line of every
// chunk, put together without the formatter.
void log_download_progress(const DownloadContext &ctx) {
    ProgressText &t = g_progress_text;
    if (t.head_len == 0 || t.status != ctx.http_status || t.total != ctx.total_size) {
        char *p = t.head;
        memcpy(p, "download(", 9);
        p += 9;
        p += format_decimal(p, ctx.http_status, 1);
        *p++ = ')';
        *p++ = ' ';
        t.head_len = static_cast<uint32_t>(p - t.head);
        t.tail[0] = '/';
        t.tail_len = 1 + static_cast<uint32_t>(format_decimal(t.tail + 1, ctx.total_size, 1));
        t.status = ctx.http_status;
        t.total = ctx.total_size;
    }
    char text[sizeof t.head + FORMAT_DECIMAL_MAX + sizeof t.tail];
    memcpy(text, t.head, t.head_len);
    char *p = text + t.head_len;
    p += format_decimal(p, ctx.done_size, 1);
    memcpy(p, t.tail, t.tail_len);
    p += t.tail_len;
    LOG_TRACE_TEXT(text, static_cast<size_t>(p - text));
}

// "_tcp_callback_application : VM_TCP_EVT_CAN_READ", the line of every TCP event, put together
// without the formatter: a download has one for every read batch.
void log_tcp_event(int32_t event) {
    static const char HEAD[] = "_tcp_callback_application : ";
    char text[sizeof HEAD + 32]; // longer than any event's name
    memcpy(text, HEAD, sizeof HEAD - 1);
    size_t len = sizeof HEAD - 1;
    for (const char *name = vm_tcp_event_name(event); *name != '\0' && len < sizeof text; ++name) {
        text[len++] = *name;
    }
    LOG_TRACE_TEXT(text, len);
}

// The whole file is on storage (or, for cause DOWNLOAD_CAUSE_UNSIZED_416, the server says
// nothing is missing without saying how much there is): everything is closed, no timer is
// left, and the shared buffer is free for the check that the client makes of the file.
void complete_download(DownloadCause cause) {
    http_note_end(cause, HTTP_REASON_NONE, nullptr);
    http_end_download(DOWNLOAD_COMPLETED);
}

// Opens the target file for the body: appended to, or emptied first.
bool open_target(bool from_zero) {
    DownloadContext &ctx = g_download_context;
    WidePath<HTTP_PATH_UCS2_BYTES> wide_path(ctx.file_path);
    g_http_retest_apn.file_handle =
        vm_file_open(wide_path.text, from_zero ? VM_MODE_CREATE_ALWAYS_WRITE : VM_MODE_APPEND, 1);
    if (g_http_retest_apn.file_handle < 0) {
        g_http_retest_apn.file_handle = -1;
        LOG_TRACE("fails to open file %s", ctx.file_path);
        return false;
    }
    if (from_zero) {
        ctx.done_size = 0;
    }
    return true;
}

// Empties the target file, so that the next attempt asks for the whole file. False when it
// does not open.
bool empty_target(void) {
    if (!open_target(true)) {
        return false;
    }
    http_close_file();
    return true;
}

// Whether the target's drive has room for the bytes still missing, which the headers have just
// given. A whole file written from 0 frees what the file held first, so in both cases the file
// grows by the total less the bytes on storage.
bool room_for_the_rest(void) {
    const DownloadContext &ctx = g_download_context;
    int64_t missing = static_cast<int64_t>(ctx.total_size) - http_response().offset;
    if (missing <= 0) {
        return true;
    }
    const char letter[HTTP_DRIVE_TEXT_UCS2_CHARS] = {ctx.file_path[0], '\0'};
    WidePath<HTTP_DRIVE_TEXT_UCS2_CHARS * sizeof(vm_wchar)> wide(letter);
    uint32_t free_bytes = vm_get_disk_free_space(wide.text);
    if (missing <= static_cast<int64_t>(free_bytes)) {
        return true;
    }
    LOG_TRACE("downloader: %d bytes missing, %u free on the drive", static_cast<int>(missing),
              static_cast<unsigned>(free_bytes));
    return false;
}

// After a short write: the next attempt resumes from what the file really holds.
void measure_target(void) {
    DownloadContext &ctx = g_download_context;
    WidePath<HTTP_PATH_UCS2_BYTES> wide_path(ctx.file_path);
    int32_t handle = vm_file_open(wide_path.text, VM_MODE_READ, 1);
    if (handle < 0) {
        return;
    }
    uint32_t size = 0;
    if (vm_file_getfilesize(handle, &size) == 0 && size <= INT32_MAX) {
        ctx.done_size = static_cast<int32_t>(size);
    }
    vm_file_close(handle);
}

// Writes body bytes and reports them. False when the attempt had to end.
bool write_body(const uint8_t *data, uint32_t len) {
    DownloadContext &ctx = g_download_context;
    uint32_t written = 0;
    if (vm_file_write(g_http_retest_apn.file_handle, data, len, &written) < 0 || written > len) {
        written = 0;
    }
    vm_file_commit(g_http_retest_apn.file_handle);
    ctx.done_size += static_cast<int32_t>(written);
    http_notify(DOWNLOAD_PROGRESS);
    log_download_progress(ctx);
    if (written != len) {
        // A full card, or one pulled out: later chunks would land after a gap. The next start
        // resumes from what is on storage.
        LOG_FAIL("downloader fails to write file %d->%d", (int)len, (int)written);
        http_close_file();
        measure_target();
        http_end_attempt(HTTP_END_STORAGE);
        return false;
    }
    if (!http_response_done(&http_response(), &ctx)) {
        return true;
    }
    if (http_response_complete(&http_response(), &ctx)) {
        complete_download(DOWNLOAD_CAUSE_NONE);
        return false;
    }
    LOG_TRACE("downloader: the response ends at %d of %d, the rest is asked for",
              (int)ctx.done_size, (int)ctx.total_size);
    http_end_attempt(HTTP_END_RANGE_DONE);
    return false;
}

// Names the refusal with what the server sent, for the log line, the report and the client.
void note_refusal(const HttpStep &step) {
    char text[HTTP_DETAIL_SIZE];
    http_refusal_text(&http_response(), &g_download_context, step.reason, text, sizeof text);
    http_note_end(DOWNLOAD_CAUSE_REFUSED, step.reason, text);
}

// A response that brings the whole file to a request for a range: the server cannot resume, so
// a live connection that pauses is not cut for it, or every pause would cost the whole file
// again. The progress floor still ends one that is too slow.
void note_whole_file_server(void) {
    HttpRun &run = g_http_run;
    if (g_download_context.http_status == 200 && !run.whole_file_only) {
        run.whole_file_only = true;
        LOG_TRACE("downloader: the server sends the whole file; a pause no longer ends the "
                  "connection, only the progress floor");
    }
}

// What the headers decided. False when the attempt ended.
bool act_on_headers(const HttpStep &step) {
    DownloadContext &ctx = g_download_context;
    http_notify(DOWNLOAD_HEADER_DONE);
    switch (step.verdict) {
    case HTTP_VERDICT_APPEND:
    case HTTP_VERDICT_FROM_ZERO:
        g_http_run.total_known = true;
        g_http_run.known_total = ctx.total_size;
        if (!room_for_the_rest() || !open_target(step.verdict == HTTP_VERDICT_FROM_ZERO)) {
            http_end_attempt(HTTP_END_STORAGE);
            return false;
        }
        note_whole_file_server();
        return true;
    case HTTP_VERDICT_WHOLE:
        log_download_progress(ctx);
        complete_download(DOWNLOAD_CAUSE_NONE);
        return false;
    case HTTP_VERDICT_UNCONFIRMED:
        LOG_TRACE("downloader: a 416 without the file's size for the %d bytes on storage; they "
                  "are handed over to be checked",
                  (int)ctx.done_size);
        complete_download(DOWNLOAD_CAUSE_UNSIZED_416);
        return false;
    case HTTP_VERDICT_REFUSE_AND_EMPTY:
        note_refusal(step);
        g_http_run.total_known = false;
        if (!empty_target()) {
            http_end_attempt(HTTP_END_STORAGE);
            return false;
        }
        http_end_attempt(HTTP_END_STALE);
        return false;
    default:
        note_refusal(step);
        http_end_attempt(HTTP_END_REFUSED);
        return false;
    }
}

// Runs one chunk through the response step. False when the attempt ended inside it: the read
// batch then stops at once.
bool handle_chunk(const uint8_t *data, uint32_t len) {
    uint32_t pos = 0;
    for (;;) {
        HttpStep step =
            http_response_step(&http_response(), &g_download_context, data + pos, len - pos);
        pos += step.used;
        switch (step.kind) {
        case HTTP_STEP_LINE:
            log_server_text(step.data, step.len);
            if (step.status_line) {
                LOG_TRACE("http status codes[%d]", (int)g_download_context.http_status);
            }
            break;
        case HTTP_STEP_HEADERS:
            if (!act_on_headers(step)) {
                return false;
            }
            break;
        case HTTP_STEP_BODY:
            return write_body(step.data, step.len);
        case HTTP_STEP_FAIL:
            note_refusal(step);
            http_end_attempt(HTTP_END_REFUSED);
            return false;
        default:
            return true;
        }
    }
}

// The request of this connection in the io buffer: its length, or -1 when it does not fit
// (the URL's check at the start keeps every request inside). The same every time within a
// connection: the URL, the suffix of the connect, the route and the offset stay.
int32_t build_request(void) {
    HttpTargetForm form =
        g_http_retest_apn.apn == VM_TCP_APN_NET ? HTTP_TARGET_ORIGIN : HTTP_TARGET_ABSOLUTE;
    return http_format_request(reinterpret_cast<char *>(http_io()), sizeof http_io(),
                               g_download_context.url, download_buffers().query_suffix,
                               &g_http_run.url, form, http_response().offset);
}

// Hands the rest of the request to the platform. 1 when all of it is taken, 0 when some is
// left for the next VM_TCP_EVT_CAN_WRITE, -1 when the write failed.
int32_t send_request(int32_t handle) {
    HttpAttempt &a = g_attempt;
    const char *request = reinterpret_cast<const char *>(http_io());
    while (a.request_sent < a.request_len) {
        int32_t left = a.request_len - a.request_sent;
        int32_t n = vm_tcp_write(handle, request + a.request_sent, left);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        a.request_sent += n < left ? n : left;
    }
    return 1;
}

void sent_or_failed(int32_t result) {
    if (result > 0) {
        http_notify(DOWNLOAD_REQUEST_SENT);
    } else if (result < 0) {
        LOG_FAIL("downloader fails to send the request");
        http_end_attempt(HTTP_END_NOT_SENT);
    }
}

void on_connected(int32_t handle) {
    http_notify(DOWNLOAD_CONNECTED);
    http_query_suffix();
    http_clear_connection_state();
    g_attempt.connected_at = vm_get_tick_count();
    int32_t len = build_request();
    if (len < 0) {
        LOG_TRACE("downloader: the request does not fit its %d bytes", (int)HTTP_REQUEST_SIZE);
        http_end_attempt(HTTP_END_NOT_SENT);
        return;
    }
    g_attempt.request_len = len;
    sent_or_failed(send_request(handle));
}

void on_can_write(int32_t handle) {
    if (g_attempt.request_sent < g_attempt.request_len) {
        if (build_request() != g_attempt.request_len) {
            http_end_attempt(HTTP_END_NOT_SENT); // cannot happen: the same inputs as at the connect
            return;
        }
        sent_or_failed(send_request(handle));
    }
}

// Ends the attempt as too slow, named as the log line names it.
void too_slow(const char *detail) {
    LOG_TRACE("downloader: %s", detail);
    http_note_end(DOWNLOAD_CAUSE_STALLED, HTTP_REASON_NONE, detail);
    http_end_attempt(HTTP_END_TOO_SLOW);
}

// The progress floor, judged once per read batch that brought data, at now: the headers
// complete within a minute of the connect, then at least HTTP_FLOOR_BYTES of body in each
// window of a minute. A connection below it would hold the download for hours (a byte every
// few seconds keeps the data watchdog from firing). False when the attempt ended.
bool above_the_floor(uint32_t now) {
    HttpAttempt &a = g_attempt;
    const int32_t done = g_download_context.done_size;
    char detail[HTTP_DETAIL_SIZE];
    if (!g_download_context.header_done) {
        if (now - a.connected_at < HTTP_HEADERS_DEADLINE_MS) {
            return true;
        }
        format_text(detail, sizeof detail, "no whole response headers within %d s of the connect",
                    (int)(HTTP_HEADERS_DEADLINE_MS / 1000));
    } else if (!a.window_open) {
        a.window_open = true;
        a.window_at = now;
        a.window_base = done;
        return true;
    } else if (now - a.window_at < HTTP_FLOOR_WINDOW_MS) {
        return true;
    } else if (done - a.window_base >= static_cast<int32_t>(HTTP_FLOOR_BYTES)) {
        a.window_at = now;
        a.window_base = done;
        return true;
    } else {
        format_text(detail, sizeof detail, "the body stalled: %d bytes in %d s",
                    (int)(done - a.window_base), (int)(HTTP_FLOOR_WINDOW_MS / 1000));
    }
    too_slow(detail);
    return false;
}

// Counts a read toward the download's bound: a bounded multiple of the file's total, so that a
// server that keeps sending the same bytes cannot spend a data plan. Bytes that took the file
// past the largest size it had in the download (from done_before to the bytes now on storage)
// are new and do not count: a server mended in the middle of a storm delivers the rest. False
// when the bound is passed and the attempt ended.
bool within_the_bound(int32_t n, int32_t done_before) {
    HttpRun &run = g_http_run;
    const int32_t mark = done_before > run.largest_size ? done_before : run.largest_size;
    const int32_t fresh =
        g_download_context.done_size > mark ? g_download_context.done_size - mark : 0;
    const uint32_t same = static_cast<uint32_t>(n > fresh ? n - fresh : 0);
    run.received = run.received > UINT32_MAX - same ? UINT32_MAX : run.received + same;
    if (!run.total_known) {
        return true; // no response accepted yet: only headers, bounded by their own limit
    }
    const uint32_t total = static_cast<uint32_t>(run.known_total);
    const uint32_t bound = total > (UINT32_MAX - HTTP_RECEIVED_HEADROOM) / HTTP_RECEIVED_FACTOR
                               ? UINT32_MAX
                               : total * HTTP_RECEIVED_FACTOR + HTTP_RECEIVED_HEADROOM;
    if (run.received <= bound) {
        return true;
    }
    char detail[HTTP_DETAIL_SIZE];
    format_text(detail, sizeof detail,
                "%u bytes received again for a file of %d, more than %d times it",
                static_cast<unsigned>(run.received), static_cast<int>(run.known_total),
                static_cast<int>(HTTP_RECEIVED_FACTOR));
    http_note_end(DOWNLOAD_CAUSE_TOO_MANY_BYTES, HTTP_REASON_NONE, detail);
    http_end_attempt(HTTP_END_TOO_MANY_BYTES);
    return false;
}

// Reads a batch. The watchdog is armed once, after it: the data watchdog when a chunk came, the
// event's watchdog when none did. Arming it after each chunk would give the same deadline
// (every chunk of a batch comes in the same event) at two timer calls a chunk. From a server
// that sends only whole files a pause ends nothing but by the event's watchdog.
void on_can_read(int32_t handle) {
    DownloadContext &ctx = g_download_context;
    int32_t batch = 0;
    // Past the batch's limit, the rest waits for the next event.
    while (batch <= static_cast<int32_t>(HTTP_READ_BATCH_MAX)) {
        int32_t n = vm_tcp_read(handle, http_io(), HTTP_IO_BUFFER_SIZE);
        if (n <= 0) {
            break;
        }
        if (n > static_cast<int32_t>(HTTP_IO_BUFFER_SIZE)) {
            n = HTTP_IO_BUFFER_SIZE;
        }
        batch += n;
        // Only whether anything ever arrived counts; it stops growing rather than overflow.
        ctx.received_bytes =
            ctx.received_bytes > INT32_MAX - n ? INT32_MAX : ctx.received_bytes + n;
        const int32_t done_before = ctx.done_size;
        if (!handle_chunk(http_io(), static_cast<uint32_t>(n)) ||
            !within_the_bound(n, done_before)) {
            return; // the attempt ended, and set its timer (or none) as it ended
        }
    }
    if (batch == 0) {
        http_arm_timer(HTTP_WATCHDOG_MS, HTTP_TIMER_NO_EVENT);
    } else if (above_the_floor(vm_get_tick_count())) {
        if (g_http_run.whole_file_only) {
            http_arm_timer(HTTP_WATCHDOG_MS, HTTP_TIMER_NO_DATA_LONG);
        } else {
            http_arm_timer(HTTP_DATA_WATCHDOG_MS, HTTP_TIMER_NO_DATA);
        }
    }
}

} // namespace

void tcp_callback_application(int32_t handle, int32_t event) {
    HttpConnection &conn = g_http_retest_apn;
    if (handle < 0 || handle != conn.http_handle1) {
        // Queued behind the end of its connection, or of one already replaced.
        LOG_TRACE("_tcp_callback_application : %s of connection %d ignored",
                  vm_tcp_event_name(event), (int)handle);
        return;
    }
    if (event != VM_TCP_EVT_CAN_READ) {
        http_arm_timer(HTTP_WATCHDOG_MS, HTTP_TIMER_NO_EVENT); // a read arms it after its batch
    }
    log_tcp_event(event);
    switch (event) {
    case VM_TCP_EVT_CONNECTED:
        on_connected(handle);
        break;
    case VM_TCP_EVT_CAN_WRITE:
        on_can_write(handle);
        break;
    case VM_TCP_EVT_CAN_READ:
        on_can_read(handle);
        break;
    case VM_TCP_EVT_HOST_NOT_FOUND:
        if (g_download_context.received_bytes == 0) {
            conn.apn = VM_TCP_APN_WAP; // the next check of the access point decides afresh
        }
        http_end_attempt(HTTP_END_NOT_FOUND);
        break;
    case VM_TCP_EVT_PIPE_BROKEN:
        http_end_attempt(HTTP_END_RESET);
        break;
    case VM_TCP_EVT_PIPE_CLOSED:
        http_end_attempt(HTTP_END_CLOSED);
        break;
    default:
        http_note_end(DOWNLOAD_CAUSE_UNKNOWN_EVENT, HTTP_REASON_NONE, nullptr);
        http_fail_attempt(HTTP_TIMER_UNKNOWN_EVENT);
        break;
    }
}

void http_clear_connection_state(void) {
    http_response_begin(&http_response(), &g_download_context);
    http_response().known_total = g_http_run.total_known ? g_http_run.known_total : -1;
    g_attempt = ATTEMPT_AT_START;
}

void http_transfer_reset(void) {
    g_progress_text = PROGRESS_TEXT_AT_START;
    g_attempt = ATTEMPT_AT_START;
}
