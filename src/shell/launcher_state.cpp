#include "shell/launcher_state.h"

#include <string.h>

#include "common/dup_string.h"
#include "common/launcher_limits.h"
#include "common/wide_path.h"
#include "config/launcher_config.h"
#include "download/download_report.h"
#include "download/http_download.h"
#include "log/text_format.h"
#include "log/vm_log.h"
#include "module/app_starter.h"
#include "module/store_module.h"
#include "module_check/crash_mark.h"
#include "module_check/module_acceptance.h"
#include "module_check/version_record.h"
#include "platform/vm_platform.h"
#include "shell/module_command.h"
#include "shell/splash_screen.h"
#include "storage/file_helpers.h"
#include "storage/storage_paths.h"

namespace {

constexpr LauncherMachine LAUNCHER_AT_START = {
    LAUNCHER_CHECK, nullptr, -1, -1, -1, 0, 0, 0, false,
};

} // namespace

LauncherMachine g_launcher = LAUNCHER_AT_START;

namespace {

// Kept global: the module's command text is larger than is wise on the phone's stack.
char g_command[SM_COMMAND_BUFFER_SIZE];

void show(MessageId message) {
    draw_splash(message, MSG_NONE, nullptr);
}

// now - then as a signed difference, taken by unsigned subtraction so that it stays right
// across the tick count's wrap-around for any gap under 2^31 ms.
int32_t ticks_since(uint32_t now, int32_t then) {
    return static_cast<int32_t>(now - static_cast<uint32_t>(then));
}

// A difference that reads negative cannot come from a real earlier tick (a start value on a
// phone whose tick count has passed 2^31, or a gap of more than 24 days): whatever it was,
// it lies long enough ago.
bool at_least(int32_t since, uint32_t period) {
    return since < 0 || since >= static_cast<int32_t>(period);
}

// The card's folders, made whenever they are needed: a card put in without them (blank, or
// with the folder removed) is used at once.
void make_card_folders(void) {
    make_parent_dirs(get_temp_path());
    StoragePath module;
    make_parent_dirs(get_module_path(&module));
}

// Starts fetching the module into the temporary file. The state changes first: the
// downloader reports synchronously, and a failure it reports from inside http_download must
// already count as one of this download.
void start_download(int32_t resume) {
    g_launcher.download_percent = -1;
    g_launcher.drawn_percent = -1;
    g_launcher.failure_shown = false;
    g_launcher.launcher_state = LAUNCHER_DOWNLOADING;
    make_card_folders();
    http_download(get_url(), get_temp_path(), on_download_event, resume);
}

void show_load_failure(int32_t result) {
    if (vm_sm_load_out_of_memory(result)) {
        draw_splash(MSG_OUT_OF_MEMORY, MSG_CLOSE_APPS, nullptr);
    } else {
        show(MSG_SYSTEM_ERROR);
    }
    g_launcher.launcher_state = LAUNCHER_CHECK;
}

// The check before a load from the card: a module that passes has its version recorded before
// it runs, so a record lost or damaged since its install (a power cut) or lower than the
// module is whole again, and an older module cannot follow it. A module whose release died at
// its last two starts is deleted, as a refused download is: only another release can follow.
ModuleCheck check_for_load(SmSource which, ModuleRelease *release) {
    StoragePath module;
    const char *path = sm_source_path(which, &module);
    ModuleCheck check = check_module_file(path, release);
    if (check == MODULE_CHECK_VALID) {
        version_record_update(release->version);
    } else if (check == MODULE_CHECK_CRASHED) {
        delete_file(path);
    }
    return check;
}

// The store module is gone (unloaded, or never loaded) without the phone dying in its load or
// start: its crash mark goes with it.
void unload_module(void) {
    unload_sm();
    crash_mark_clear();
}

// Loads the checked release from which. The crash mark names it first: a phone that dies in
// the load or the start finds the mark at its next start. A load the platform refuses is no
// crash. The handle, or the negative error.
int32_t load_marked(SmSource which, const ModuleRelease &release) {
    crash_mark_before_start(&release);
    int32_t result = load_sm(which);
    if (result < 0) {
        crash_mark_clear();
    }
    return result;
}

// Starts the loaded module. One that cannot be started (it has no start entry) would never
// run nor ask for anything: it is unloaded, and false tells the caller to show the failure.
bool start_loaded_module(void) {
    if (start_sm()) {
        return true;
    }
    LOG_TRACE("the module cannot be started, unloaded");
    unload_module();
    return false;
}

// Loads and starts the release at the module path. Every caller has checked the file in the
// same callback, with nothing in between that could change it.
void load_and_start(const ModuleRelease &release) {
    int32_t result = load_marked(SM_FROM_MODULE_PATH, release);
    if (result < 0) {
        show_load_failure(result);
        return;
    }
    g_launcher.launcher_state = LAUNCHER_STARTED;
    if (!start_loaded_module()) {
        show_load_failure(result);
    }
}

// Free bytes on the storage drive, asked with the drive letter alone.
uint32_t drive_free_space(void) {
    char letter[LAUNCHER_DRIVE_TEXT_UCS2_CHARS] = {static_cast<char>(get_drive()), '\0'};
    WidePath<LAUNCHER_DRIVE_TEXT_UCS2_CHARS * sizeof(vm_wchar)> wide(letter);
    uint32_t free_bytes = vm_get_disk_free_space(wide.text);
    LOG_TRACE("sys_driver_size=%d", static_cast<int>(free_bytes));
    return free_bytes;
}

// The launcher's drive is the memory card, and the card is out.
bool card_is_out(void) {
    int32_t drive = get_drive();
    return drive >= 0 && drive != vm_get_system_driver() && vm_get_removeable_driver() <= 0;
}

// Storage cannot take the module: the card is out, or it has too little room (or cannot be
// written). The next paint checks again.
void show_storage_problem(void) {
    show(card_is_out() ? MSG_INSERT_TCARD : MSG_INSUFFICIENT_MEMORY);
}

// A check of the module file that could not be made (a read failed, the key did not load,
// the platform did not answer) says nothing about the file, and the module may be good: it
// is checked again at the next paint. Only a check that fails at LAUNCHER_UNDECIDED_PAINTS_MAX
// paints in a row lets the paint go on as for a missing module. True when this paint stops.
bool wait_for_a_decided_check(void) {
    ++g_launcher.undecided_paints;
    if (g_launcher.undecided_paints < LAUNCHER_UNDECIDED_PAINTS_MAX) {
        LOG_TRACE("vsm could not be checked, retry at the next paint");
        show(MSG_LOAD_ERROR_RETRY);
        return true;
    }
    LOG_TRACE("vsm could not be checked at %d paints in a row, downloaded",
              static_cast<int>(g_launcher.undecided_paints));
    g_launcher.undecided_paints = 0;
    return false;
}

// The paint step in LAUNCHER_CHECK.
void check_module(void) {
    bool common_left = install_common_module() < 0;
    draw_splash(MSG_NONE, MSG_NONE, "");
    ModuleRelease release;
    ModuleCheck check = check_for_load(SM_FROM_MODULE_PATH, &release);
    if (check == MODULE_CHECK_UNDECIDED) {
        if (wait_for_a_decided_check()) {
            return;
        }
    } else {
        g_launcher.undecided_paints = 0;
    }
    if (check == MODULE_CHECK_VALID) {
        load_and_start(release);
        return;
    }
    // The release died at its last two starts: it is gone, the load failure of any cause but
    // memory is shown, and the next paint fetches another release.
    if (check == MODULE_CHECK_CRASHED) {
        show(MSG_SYSTEM_ERROR);
        return;
    }
    // A valid common module that could not be moved in (its rename failed) is still there:
    // the next paint moves it, rather than this one fetching the module again.
    if (common_left) {
        show(MSG_FAILS_TO_LOAD);
        return;
    }
    if (drive_free_space() < LAUNCHER_FREE_SPACE_MIN) {
        show_storage_problem();
        return;
    }
    show(MSG_DOWNLOADING);
    // A temporary file that was refused is never continued, also when its delete failed.
    start_download(g_launcher.invalid_downloads > 0 ? 0 : 1);
}

void format_percent(char (&text)[LAUNCHER_PROGRESS_TEXT_SIZE], int32_t percent) {
    format_text(text, sizeof text, "(%d%%)", static_cast<int>(percent));
}

void paint_download(void) {
    if (g_launcher.failure_shown) {
        show(MSG_NETWORK_ERROR); // nothing is downloading while the watchdog waits
        return;
    }
    if (g_launcher.download_percent < 0) {
        show(MSG_DOWNLOADING);
        return;
    }
    char text[LAUNCHER_PROGRESS_TEXT_SIZE];
    format_percent(text, g_launcher.download_percent);
    LOG_TRACE("paint %s", text);
    draw_splash(MSG_DOWNLOADING, MSG_NONE, text);
}

} // namespace

int32_t percent_of(int32_t done, int32_t total) {
    // A server that sends more than it announced, or a negative count, still gives a figure
    // from 0 to 100.
    if (total <= 0 || done <= 0) {
        return 0;
    }
    if (done >= total) {
        return 100;
    }
    const uint32_t t = static_cast<uint32_t>(total);
    const uint32_t d = static_cast<uint32_t>(done);
    // Every chunk of a download asks: below 42 MB of done the product fits 32 bits, and one
    // division gives the figure.
    if (d <= UINT32_MAX / 100) {
        return static_cast<int32_t>(d * 100 / t);
    }
    // floor(100 x done / total) without a product that could pass 32 bits and without 64-bit
    // division, which the phone has only as a library call: long multiplication by the bits of
    // 100, keeping quotient and remainder by total. The remainder stays below total < 2^31,
    // so doubling it or adding done never overflows.
    uint32_t quotient = 0;
    uint32_t remainder = 0;
    for (int bit = 6; bit >= 0; --bit) {
        quotient <<= 1;
        remainder <<= 1;
        if (remainder >= t) {
            remainder -= t;
            quotient += 1;
        }
        if ((100u >> bit) & 1u) {
            remainder += d;
            if (remainder >= t) {
                remainder -= t;
                quotient += 1;
            }
        }
    }
    return static_cast<int32_t>(quotient);
}

namespace {

void on_progress(const DownloadReport &report) {
    if (report.total_size <= 0) {
        return;
    }
    uint32_t tick = vm_get_tick_count();
    g_launcher.download_percent = percent_of(report.done_size, report.total_size);
    if (g_launcher.download_percent == g_launcher.drawn_percent) {
        return;
    }
    // The first figure of a download is drawn at once, the last byte's too; in between at
    // most one a second. After a failure the next figure is a first one: it replaces the
    // error at once.
    bool first = g_launcher.drawn_percent < 0;
    bool last_byte = report.done_size >= report.total_size;
    if (!first && !last_byte &&
        !at_least(ticks_since(tick, g_launcher.last_progress_tick),
                  LAUNCHER_PROGRESS_PERIOD_MS + 1)) {
        return; // drawn by a later event, or by the next paint
    }
    char text[LAUNCHER_PROGRESS_TEXT_SIZE];
    format_percent(text, g_launcher.download_percent);
    g_launcher.last_progress_tick = static_cast<int32_t>(tick);
    draw_splash(MSG_DOWNLOADING, MSG_NONE, text);
    g_launcher.drawn_percent = g_launcher.download_percent;
    g_launcher.failure_shown = false;
}

// A completed download that fails the check: fetched again at once, twice; the third in a
// row waits for the user's next visit, so a file that can never pass (another operator's
// key, a proxy that rewrites it or serves an older module) is not fetched again and again on
// a paid link.
void refuse_download(const char *temp) {
    LOG_TRACE("downloaded vsm is invalid, delete file");
    delete_file(temp);
    ++g_launcher.invalid_downloads;
    if (g_launcher.invalid_downloads >= LAUNCHER_INVALID_DOWNLOADS_MAX) {
        LOG_TRACE("downloaded vsm refused %d times in a row, retry at the next paint",
                  static_cast<int>(g_launcher.invalid_downloads));
        show(MSG_LOAD_ERROR_RETRY);
        g_launcher.launcher_state = LAUNCHER_CHECK;
        return;
    }
    start_download(0);
}

// A completed download whose check could not be made (the file did not open, a read failed,
// the key is not there, the platform's tag said no) is not a refused one: it stays. The next
// paint, finding no module, continues it from its end, which completes at once, and checks it
// again.
void keep_unchecked_download(void) {
    LOG_TRACE("downloaded vsm could not be checked, kept for the next paint");
    show(MSG_LOAD_ERROR_RETRY);
    g_launcher.launcher_state = LAUNCHER_CHECK;
}

// The server said nothing is missing without saying how much there is (a 416 without a
// size), and the bytes on the card are not the module: they are fetched again from 0, with no
// refusal counted, since nothing was downloaded.
void fetch_again_from_zero(const char *temp) {
    LOG_TRACE("the temporary file is not the whole module, fetched again from 0");
    delete_file(temp);
    start_download(0);
}

void install_download(const DownloadReport &report) {
    const char *temp = get_temp_path();
    ModuleRelease release;
    ModuleCheck check = check_module_file(temp, &release);
    if (check == MODULE_CHECK_UNDECIDED || check == MODULE_CHECK_MISSING) {
        keep_unchecked_download();
        return;
    }
    if (check != MODULE_CHECK_VALID) {
        if (report.cause == DOWNLOAD_CAUSE_UNSIZED_416) {
            fetch_again_from_zero(temp);
        } else {
            refuse_download(temp);
        }
        return;
    }
    g_launcher.invalid_downloads = 0;
    // The module path may now hold nothing, or a file other than the one just checked: load
    // nothing. The checked file stays where it is, and the next visit installs it. Once it is
    // in place, its version is recorded before it is loaded.
    make_card_folders();
    if (install_module(temp, release.version) < 0) {
        show(MSG_FAILS_TO_LOAD);
        g_launcher.launcher_state = LAUNCHER_CHECK;
        return;
    }
    load_and_start(release);
}

void on_download_failed(const DownloadReport &report) {
    show(MSG_NETWORK_ERROR);
    g_launcher.failure_shown = true;
    g_launcher.drawn_percent = -1;
    if (report.over) {
        LOG_TRACE("download given up, retry at the next paint");
        g_launcher.launcher_state = LAUNCHER_CHECK;
    }
}

// Restart and reload: the module file is checked and loaded in this one callback.
void load_again(SmSource which) {
    ModuleRelease release;
    if (check_for_load(which, &release) != MODULE_CHECK_VALID || load_marked(which, release) < 0 ||
        !start_loaded_module()) {
        show(MSG_LOAD_ERROR);
        return;
    }
    LOG_TRACE("load_sm : AS is successfully loaded ");
}

void start_pending_app(void) {
    if (g_launcher.pending_app_path == nullptr) {
        return;
    }
    LOG_TRACE("vm_start_app %s (%d)", g_launcher.pending_app_path,
              static_cast<int>(strlen(g_launcher.pending_app_path)));
    start_application(g_launcher.pending_app_path);
    vm_free(g_launcher.pending_app_path);
    g_launcher.pending_app_path = nullptr;
}

void on_module_exited(void) {
    switch (g_launcher.launcher_state) {
    case LAUNCHER_EXIT_PENDING:
        g_launcher.launcher_state = LAUNCHER_EXITING;
        unload_module();
        vm_exit_app();
        break;
    case LAUNCHER_RUN_PENDING:
        unload_module();
        start_pending_app();
        g_launcher.launcher_state = LAUNCHER_CHECK;
        break;
    case LAUNCHER_RESTART_PENDING:
        unload_module();
        load_again(SM_FROM_COMMON_PATH);
        break;
    case LAUNCHER_RELOAD_PENDING:
        unload_module();
        load_again(SM_FROM_MODULE_PATH);
        break;
    default:
        break;
    }
}

void keep_app_path(const ModuleCommand &command) {
    if (g_launcher.pending_app_path != nullptr) {
        vm_free(g_launcher.pending_app_path);
    }
    g_launcher.pending_app_path = dup_bytes(command.argument, command.argument_length);
}

// Asks the module to exit; the pending state is set. A module without an exit entry will
// never report that it has exited: the launcher goes on at once as if it had.
void ask_module_to_exit(void) {
    if (!exit_shared_module()) {
        LOG_TRACE("the module cannot be asked to exit, taken as exited");
        on_module_exited();
    }
}

} // namespace

void on_paint(void) {
    if (vm_has_sim_card() == 0) {
        show(MSG_INSERT_SIM);
        return;
    }
    if (get_tcard() != 0 && vm_get_removeable_driver() <= 0) {
        show(MSG_INSERT_TCARD);
        return;
    }
    switch (g_launcher.launcher_state) {
    case LAUNCHER_CHECK:
        check_module();
        break;
    case LAUNCHER_DOWNLOADING:
        paint_download();
        break;
    default:
        break;
    }
}

void on_download_event(const DownloadReport *report) {
    const DownloadReport &r = *report;
    // A module may be running from the file an installation would replace.
    if (g_launcher.launcher_state != LAUNCHER_DOWNLOADING) {
        if (r.event == DOWNLOAD_COMPLETED) {
            LOG_TRACE("download completed in state %d, nothing installed",
                      static_cast<int>(g_launcher.launcher_state));
        }
        return;
    }
    switch (r.event) {
    case DOWNLOAD_STARTED:
        // An attempt that went silent is a network failure, as a cut is.
        if (r.cause == DOWNLOAD_CAUSE_SILENCE || r.cause == DOWNLOAD_CAUSE_DATA_STOPPED) {
            on_download_failed(r);
        }
        break;
    case DOWNLOAD_PROGRESS:
        on_progress(r);
        break;
    case DOWNLOAD_COMPLETED:
        install_download(r);
        break;
    case DOWNLOAD_FAILED:
        on_download_failed(r);
        break;
    case DOWNLOAD_STORAGE_FAILED:
        // The download is over and nothing will start it again but the next paint's check: a
        // card put back or room made resumes it from the bytes on the card.
        show_storage_problem();
        g_launcher.launcher_state = LAUNCHER_CHECK;
        break;
    default:
        break;
    }
}

void on_process_command(uint32_t tick) {
    int32_t since = ticks_since(tick, g_launcher.last_poll_tick);
    if (!at_least(since, LAUNCHER_POLL_PERIOD_MS)) {
        return;
    }
    g_launcher.last_poll_tick = static_cast<int32_t>(tick);
    memset(g_command, 0, sizeof g_command);
    poll_sm();
    get_sm_command(g_command);
    // Whatever the module wrote, the text ends inside the buffer.
    g_command[sizeof g_command - 1] = '\0';
    if (g_command[0] == '\0') {
        return;
    }
    LOG_TRACE("on_process_command : cmd = %s", g_command);
    ModuleCommand command = parse_module_command(g_command, sizeof g_command);
    switch (command.kind) {
    case MODULE_COMMAND_EXIT:
        g_launcher.launcher_state = LAUNCHER_EXIT_PENDING;
        ask_module_to_exit();
        break;
    case MODULE_COMMAND_RUN:
        LOG_TRACE("start app %s", command.argument);
        g_launcher.launcher_state = LAUNCHER_RUN_PENDING;
        keep_app_path(command);
        ask_module_to_exit();
        break;
    case MODULE_COMMAND_SM_STARTED:
        g_launcher.launcher_state = LAUNCHER_RUNNING;
        crash_mark_clear(); // it came through its load and start
        break;
    case MODULE_COMMAND_SM_EXITED:
        on_module_exited();
        break;
    case MODULE_COMMAND_SM_RESTART:
        g_launcher.launcher_state = LAUNCHER_RESTART_PENDING;
        ask_module_to_exit();
        break;
    case MODULE_COMMAND_SM_RELOAD:
        g_launcher.launcher_state = LAUNCHER_RELOAD_PENDING;
        ask_module_to_exit();
        break;
    default:
        break;
    }
}

void launcher_state_reset(void) {
    if (g_launcher.pending_app_path != nullptr) {
        vm_free(g_launcher.pending_app_path);
    }
    g_launcher = LAUNCHER_AT_START;
    memset(g_command, 0, sizeof g_command);
}
