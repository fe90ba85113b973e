/*
 * Runs one download from start to exit status: the launcher's start is delivered first, a posted
 * task then begins the transfer, and each event the downloader reports is traced, the completed
 * and failed ones also posting the end of the run.
 */
#include "download_mode.h"

#include "core/op_table.h"
#include "download/http_download.h"
#include "platform/vm_platform.h"
#include "storage/storage_paths.h"

namespace host {

namespace {

// Kept here because the posted task reads it after launch_download has returned, when the caller's
// string may be gone, and the inner lambda captures nothing.
std::string g_url;

void on_download_event(DownloadEvent event) {
    Runtime &rt = runtime();
    rt.trace.emit(TraceEvent("download")
                      .add("code", event)
                      .add("name", download_event_name(event))
                      .add("done", g_download_context.done_size)
                      .add("total", g_download_context.total_size));
    // The run ends after this callback has returned, like every exit.
    if (event == DOWNLOAD_COMPLETED) {
        rt.scheduler.post([] { runtime().app.end("download_completed", 0); });
    } else if (event == DOWNLOAD_FAILED) {
        rt.scheduler.post([] { runtime().app.end("download_failed", kExitDownloadFailed); });
    }
}

} // namespace

void launch_download(Runtime &rt, const std::string &url) {
    g_url = url;
    rt.app.deliver(TraceEvent("start"), [] { vm_app_start(lookup_op); });
    rt.scheduler.post([&rt] {
        rt.app.deliver(TraceEvent("download_start").add("url", g_url), [] {
            const char *path = get_temp_path();
            make_parent_dirs(path);
            http_download(g_url.c_str(), path, on_download_event, 1);
        });
    });
}

} // namespace host
