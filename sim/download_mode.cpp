/*
 * Runs the downloader by itself and reduces its events to one outcome for the run. launch_download
 * resets the shared g_run and posts the start; on_download_event then notes where each attempt
 * begins and, at completion or the first failure, calls finish, which posts the end of the run.
 * For a failure of the network, this_attempt collects facts from the TCP layer and the
 * downloader's globals, and failure_cause puts them into words. The two report functions read the
 * same globals, so they give the final figures only after the loop has ended.
 */
#include "download_mode.h"

#include "common/launcher_limits.h"
#include "core/op_table.h"
#include "download/http_download.h"
#include "download/http_request.h"
#include "exit_status.h"
#include "platform/vm_platform.h"
#include "storage/storage_paths.h"

namespace sim {

namespace {

// The one download of the run.
struct DownloadRun {
    std::string url;
    std::string path;         // the temporary file's drive path
    bool started = false;     // the first DOWNLOAD_STARTED has come
    uint64_t received_at = 0; // bytes received when the current attempt started
    std::string outcome;      // "completed", "failed"; empty while unfinished
    std::string cause;        // of a failure
};

// The downloader's callback receives nothing but the event, so the run's state has to be reachable
// without an argument.
DownloadRun g_run;

// Call it while the failing event is being handled: the TCP event in delivery and the HTTP status
// describe that moment, and received_at must still belong to the failed attempt.
FailedAttempt this_attempt(const host::Runtime &rt, bool watchdog) {
    FailedAttempt attempt;
    HttpUrl parts;
    attempt.url_is_http = http_parse_url(g_run.url.c_str(), &parts) != 0;
    attempt.watchdog = watchdog;
    // bytes_received counts over the whole run, so it is compared with its value at the attempt's
    // start: 5000 then and 5000 now means silence, 5300 now means data came.
    attempt.data_came = rt.tcp.counters().bytes_received > g_run.received_at;
    attempt.tcp_event = rt.tcp.event_in_delivery();
    attempt.http_status = g_download_context.http_status;
    attempt.failed_connect = rt.tcp.last_failed_connect();
    // A connect that vm_tcp_connect refused at once carries no failure value. Its number must also
    // equal the count of connects made: number 2 when 3 were made belongs to an earlier attempt
    // and must not be blamed for this one.
    attempt.connect_now = attempt.failed_connect && !attempt.failed_connect->failure &&
                          attempt.failed_connect->number == rt.tcp.counters().connects;
    return attempt;
}

// The run ends after the downloader's callback has returned, like every exit.
void finish(host::Runtime &rt, const std::string &outcome, const std::string &cause) {
    // The first outcome stands. The downloader may send more events before the posted end runs,
    // and they must not replace the cause.
    if (!g_run.outcome.empty()) {
        return;
    }
    g_run.outcome = outcome;
    g_run.cause = cause;
    const bool completed = outcome == "completed";
    // completed is captured by value because the task runs after finish has returned.
    rt.scheduler.post([completed] {
        host::runtime().app.end(completed ? "download_completed" : "download_failed",
                                completed ? EXIT_OK : EXIT_DOWNLOAD_FAILED);
    });
}

void on_download_event(DownloadEvent event) {
    host::Runtime &rt = host::runtime();
    if (rt.trace.recording()) {
        rt.trace.emit(host::TraceEvent("download")
                          .add("code", event)
                          .add("name", download_event_name(event))
                          .add("done", g_download_context.done_size)
                          .add("total", g_download_context.total_size));
    }
    if (event == DOWNLOAD_STARTED) {
        // A start after the first is a restart: after a refused connect the downloader's own
        // retry, else its watchdog, as the attempt went silent.
        if (g_run.started && g_http_retest_apn.http_handle1 != VM_TCP_ERR_CREATE_FAILED) {
            // Judged before received_at is renewed below. In the other order data_came would be
            // false, and a transfer that stalled midway would be told as "no answer".
            finish(rt, "failed", failure_cause(this_attempt(rt, true)));
        }
        g_run.started = true;
        g_run.received_at = rt.tcp.counters().bytes_received;
    } else if (event == DOWNLOAD_COMPLETED) {
        finish(rt, "completed", "");
    } else if (event == DOWNLOAD_FAILED) {
        finish(rt, "failed", failure_cause(this_attempt(rt, false)));
    } else if (event == DOWNLOAD_STORAGE_FAILED) {
        // Storage, not the network: nothing restarts the download but its client.
        finish(rt, "failed", "the card cannot take the file (the launcher's log says why)");
    }
}

// Whole seconds, rounded down: 60000 gives "60 s", 1500 would give "1 s".
std::string seconds(uint32_t ms) {
    return std::to_string(ms / 1000) + " s";
}

// failed.failure must hold a value, as it is dereferenced unchecked; failure_cause tests it before
// calling.
std::string connect_cause(const host::net::FailedConnect &failed) {
    const std::string where = failed.host + ":" + std::to_string(failed.port);
    switch (*failed.failure) {
    case host::net::ConnectFailure::Refused:
        return "connection refused by " + where;
    case host::net::ConnectFailure::NotResolved:
        return "the name " + failed.host + " does not resolve (" + failed.why + ")";
    default:
        return "cannot connect to " + where + " (" + failed.why + ")";
    }
}

std::string counted(uint64_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// The order of the tests decides which cause is told when several facts hold. A 404 whose
// connection the server then closed is "HTTP 404", because the status is tested before the closed
// pipe; a 200 or 206 cut short passes that test and is told as a lost connection.
std::string failure_cause(const FailedAttempt &a) {
    if (!a.url_is_http) {
        return "not an http:// URL";
    }
    if (a.watchdog) {
        return a.data_came ? "no data for " + seconds(HTTP_DATA_WATCHDOG_MS)
                           : "no answer within " + seconds(HTTP_WATCHDOG_MS);
    }
    // connect_now is set only when failed_connect holds a value, so the dereference needs no test
    // of its own. Whoever fills a FailedAttempt by hand must keep that rule.
    if (a.connect_now) {
        return "vm_tcp_connect gave " + std::to_string(a.failed_connect->result) + " (" +
               a.failed_connect->why + ")";
    }
    if (a.tcp_event == VM_TCP_EVT_HOST_NOT_FOUND && a.failed_connect && a.failed_connect->failure) {
        return connect_cause(*a.failed_connect);
    }
    if (a.http_status != 0 && a.http_status != 200 && a.http_status != 206) {
        return "HTTP " + std::to_string(a.http_status);
    }
    // The count is the first connection plus its reconnects: with HTTP_RECONNECTS at 3 the text
    // would say 4 times.
    if (a.tcp_event == VM_TCP_EVT_PIPE_CLOSED || a.tcp_event == VM_TCP_EVT_PIPE_BROKEN) {
        return std::string(a.tcp_event == VM_TCP_EVT_PIPE_CLOSED ? "the server closed"
                                                                 : "a reset broke") +
               " the connection before the end, " + std::to_string(HTTP_RECONNECTS + 1) +
               " times in a row";
    }
    // Only 200 and 206 get this far with a status, so the response was a good one and the fault
    // lies in what followed it.
    if (a.http_status != 0) {
        return "the HTTP " + std::to_string(a.http_status) +
               " response was refused or not stored (the launcher's log says why)";
    }
    return "the attempt failed (the launcher's log says why)";
}

// Clearing g_run comes first, as the callbacks work on it. The download is posted as a task of its
// own, so it starts from the scheduler after the launcher's start callback has been delivered.
void launch_download(host::Runtime &rt, const std::string &url) {
    g_run = DownloadRun{};
    g_run.url = url;
    rt.app.deliver(host::TraceEvent("start"), [] { vm_app_start(host::lookup_op); });
    rt.scheduler.post([&rt] {
        rt.app.deliver(host::TraceEvent("download_start").add("url", g_run.url), [] {
            const char *path = get_temp_path();
            g_run.path = path != nullptr ? path : "";
            make_parent_dirs(path);
            // The URL's characters belong to g_run, which outlives this task, so the pointer stays
            // valid while the download goes on.
            http_download(g_run.url.c_str(), path, on_download_event, 1);
        });
    });
}

std::string download_report_line(const host::Runtime &rt) {
    const host::net::TcpCounters &n = rt.tcp.counters();
    std::string what = g_run.outcome == "completed" ? "download complete"
                       : g_run.outcome == "failed"
                           ? "download failed: " + g_run.cause
                           : "download unfinished: " + host::run_end_words(rt.app.end_reason());
    std::string file = g_run.path + " holds " + std::to_string(g_download_context.done_size);
    // The total is told only for an unfinished file whose size is known: "holds 300 of 1000
    // bytes", but "holds 300 bytes" when total_size is 0.
    if (g_run.outcome != "completed" && g_download_context.total_size > 0) {
        file += " of " + std::to_string(g_download_context.total_size);
    }
    return "launcher-sim: " + what + " (" + counted(n.requests, "request", "requests") + ", " +
           std::to_string(n.bytes_received) + " bytes received; " + file + " bytes)";
}

// An empty outcome is written as "unfinished", so a reader of the summary can tell a run that was
// stopped from one that failed. The line reads "--download: failed: HTTP 404", and without a cause
// it ends after the outcome.
host::SummaryPart download_summary_part() {
    host::TraceEvent fields("download");
    fields.add("url", g_run.url)
        .add("outcome", g_run.outcome.empty() ? "unfinished" : g_run.outcome)
        .add("cause", g_run.cause)
        .add("file", g_run.path)
        .add("file_bytes", g_download_context.done_size)
        .add("total_bytes", g_download_context.total_size)
        .add("http_status", g_download_context.http_status);
    std::string line = "--download: " + (g_run.outcome.empty() ? "unfinished" : g_run.outcome) +
                       (g_run.cause.empty() ? "" : ": " + g_run.cause);
    return {line, std::move(fields)};
}

} // namespace sim
