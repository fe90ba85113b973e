#include "download_mode.h"

#include "common/launcher_limits.h"
#include "download/http_download.h"
#include "exit_status.h"
#include "platform/vm_platform.h"
#include "seam/op_table.h"
#include "storage/storage_paths.h"

namespace sim {

namespace {

// The one download of the run, as its reports told it.
struct DownloadModeRun {
    std::string url;
    std::string path;      // the temporary file's drive path
    int32_t done_size = 0; // of the last report
    int32_t total_size = 0;
    int32_t http_status = 0;
    std::string outcome; // "completed", "failed"; empty while unfinished
    std::string cause;   // of a failure, or what a completion rests on
};

DownloadModeRun g_run;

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

void fail(host::Runtime &rt, const DownloadReport &report) {
    finish(rt, "failed",
           failure_cause({report.cause, report.detail, rt.tcp.last_failed_connect()}));
}

void on_download_event(const DownloadReport *report) {
    const DownloadReport &r = *report;
    host::Runtime &rt = host::runtime();
    g_run.done_size = r.done_size;
    g_run.total_size = r.total_size;
    g_run.http_status = r.http_status;
    if (rt.trace.recording()) {
        host::TraceEvent event("download");
        event.add("code", r.event)
            .add("name", download_event_name(r.event))
            .add("done", r.done_size)
            .add("total", r.total_size);
        if (r.cause != DOWNLOAD_CAUSE_NONE) {
            event.add("cause", download_cause_name(r.cause)).add("detail", r.detail);
        }
        rt.trace.emit(event);
    }
    switch (r.event) {
    case DOWNLOAD_STARTED:
        // A start with a cause is a restart: after a refused connect the downloader's own
        // retry, else its watchdog's, as the attempt went silent.
        if (r.cause != DOWNLOAD_CAUSE_NONE && r.cause != DOWNLOAD_CAUSE_CONNECT_REFUSED) {
            fail(rt, r);
        }
        break;
    case DOWNLOAD_COMPLETED:
        finish(rt, "completed", r.cause == DOWNLOAD_CAUSE_NONE ? "" : r.detail);
        break;
    case DOWNLOAD_FAILED:
    case DOWNLOAD_STORAGE_FAILED:
        // Storage is not the network: nothing restarts the download but its client.
        fail(rt, r);
        break;
    default:
        break;
    }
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

std::string in_a_row(const FailedAttempt &a) {
    return a.detail + ", " + std::to_string(HTTP_RECONNECTS + 1) + " times in a row";
}

// vm_tcp_connect's own refusal, with the host's words for it.
std::string refused_at_once(const FailedAttempt &a) {
    if (!a.failed_connect || a.failed_connect->failure) {
        return a.detail;
    }
    return "vm_tcp_connect gave " + std::to_string(a.failed_connect->result) + " (" +
           a.failed_connect->why + ")";
}

std::string not_connected(const FailedAttempt &a) {
    return a.failed_connect && a.failed_connect->failure ? connect_cause(*a.failed_connect)
                                                         : a.detail;
}

std::string the_reports_words(const FailedAttempt &a) {
    return a.detail;
}

using CauseWords = std::string (*)(const FailedAttempt &);
struct CauseLine {
    DownloadCause cause;
    CauseWords words;
};

// From the report's cause to the line's words, where they are not the report's own: a cut
// told with how often it came, a connect that failed in the host's TCP service's words, which
// know what the phone's one event hides, and the card. Every other cause (a refusal, a
// silence, a stall, a URL, the bound) the report names in the server's or the URL's terms.
const CauseLine CAUSE_LINES[] = {
    {DOWNLOAD_CAUSE_CLOSED, in_a_row},
    {DOWNLOAD_CAUSE_RESET, in_a_row},
    {DOWNLOAD_CAUSE_NOT_CONNECTED, not_connected},
    {DOWNLOAD_CAUSE_NO_RESOURCES, refused_at_once},
    {DOWNLOAD_CAUSE_CONNECT_REFUSED, refused_at_once},
    {DOWNLOAD_CAUSE_STORAGE,
     [](const FailedAttempt &) {
         return std::string("the card cannot take the file (the launcher's log says why)");
     }},
};

} // namespace

std::string failure_cause(const FailedAttempt &a) {
    for (const CauseLine &line : CAUSE_LINES) {
        if (line.cause == a.cause) {
            return line.words(a);
        }
    }
    if (a.cause == DOWNLOAD_CAUSE_NONE || a.detail.empty()) {
        return "the attempt failed (the launcher's log says why)";
    }
    return the_reports_words(a);
}

void launch_download(host::Runtime &rt, const std::string &url) {
    g_run = DownloadModeRun{};
    g_run.url = url;
    rt.app.deliver(host::TraceEvent("start"), [] { vm_app_start(host::lookup_op); });
    rt.scheduler.post([&rt] {
        rt.app.deliver(host::TraceEvent("download_start").add("url", g_run.url), [] {
            const char *path = get_temp_path();
            g_run.path = path != nullptr ? path : "";
            make_parent_dirs(path);
            http_download(g_run.url.c_str(), path, on_download_event, 1);
        });
    });
}

std::string download_report_line(const host::Runtime &rt) {
    const host::net::TcpCounters &n = rt.tcp.counters();
    const bool completed = g_run.outcome == "completed";
    std::string what = completed ? "download complete"
                       : g_run.outcome == "failed"
                           ? "download failed: " + g_run.cause
                           : "download unfinished: " + host::run_end_words(rt.app.end_reason());
    if (completed && !g_run.cause.empty()) {
        what += " as the server tells it, by " + g_run.cause + ": the launcher checks the file";
    }
    std::string file = g_run.path + " holds " + std::to_string(g_run.done_size);
    if (!completed && g_run.total_size > 0) {
        file += " of " + std::to_string(g_run.total_size);
    }
    return "launcher-sim: " + what + " (" + counted(n.requests, "request", "requests") + ", " +
           std::to_string(n.bytes_received) + " bytes received; " + file + " bytes)";
}

host::SummaryPart download_summary_part() {
    host::TraceEvent fields("download");
    fields.add("url", g_run.url)
        .add("outcome", g_run.outcome.empty() ? "unfinished" : g_run.outcome)
        .add("cause", g_run.cause)
        .add("file", g_run.path)
        .add("file_bytes", g_run.done_size)
        .add("total_bytes", g_run.total_size)
        .add("http_status", g_run.http_status);
    std::string line = "--download: " + (g_run.outcome.empty() ? "unfinished" : g_run.outcome) +
                       (g_run.cause.empty() ? "" : ": " + g_run.cause);
    return {line, std::move(fields)};
}

} // namespace sim
