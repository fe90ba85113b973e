#include "shell/fault_walk.h"

#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define FAULT_WALK_DEATH_NOTE 1
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include "download/http_download.h"
#include "module_check/version_record.h"
#include "net/scripted_peer.h"
#include "platform/vm_platform.h"
#include "shell/launcher_reset.h"
#include "shell/launcher_state.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"

namespace test::walk {

namespace fault_walk_file {

namespace fs = std::filesystem;
namespace sm = test::signed_module;
using host::OpId;

// The clock moves in the shell timer's steps.
constexpr uint64_t kStepMs = 100;
// How long a run may take before the user comes back to the phone (a paint), and again
// before the user gives up on it: more than two of the downloader's 60 s watchdogs.
constexpr uint64_t kPatienceMs = 150'000;
// Violations kept per case: the first few tell the story.
constexpr size_t kMaxViolations = 8;
// The demo's visit with the least time between its steps (the module is asked for a
// command every 500 ms): an application, which keeps the screen for kAppReturnMs, the common
// module placed, a restart from it, a reload and the exit.
constexpr char kVisitScript[] = "500 run:C:\\apps\\hello.vxp\n"
                                "500 @place-common\n"
                                "500 sm:restart\n"
                                "500 sm:reload\n"
                                "500 exit\n";
constexpr int64_t kAppReturnMs = 200;

struct SignedModule {
    std::string bytes;
    std::string public_key;
};

const SignedModule &signed_module() {
    static const SignedModule module = [] {
        auto payload = DriveFolders::read(fs::read_symlink("/proc/self/exe").parent_path() /
                                          "sample-store-small.hsm");
        if (!payload) {
            return SignedModule{};
        }
        sm::Signer signer = sm::make_signer(7, 0x40);
        // A version, so that every install writes the version record too.
        std::string text = sm::text_with_comment(
            signer, *payload, "version=" + std::to_string(kModuleVersion) + " sample store");
        return SignedModule{sm::module_file(*payload, text), sm::public_key_text(signer)};
    }();
    return module;
}

// The store's server: every request that has come whole gets the module from the offset it
// asks for, as nginx answers (206, or 416 for an offset at the end), in two pieces: the
// head, then the body.
class Server {
  public:
    explicit Server(const std::string &file) : file_(file) {}

    void serve(TestHost &host) {
        host::net::ScriptedPeer &peer = host.rt().tcp.scripted_peer();
        for (size_t i = 0; i < peer.connections().size(); ++i) {
            const auto &c = peer.connections()[i];
            int32_t handle = c.handle;
            if (c.shut || answered_.count(handle) != 0 ||
                c.received.find("\r\n\r\n") == std::string::npos) {
                continue;
            }
            answered_.insert(handle);
            uint64_t from = range_start(c.received);
            if (from >= file_.size()) {
                std::string body = "<html>416</html>\r\n";
                peer.send(handle, "HTTP/1.1 416 Requested Range Not Satisfiable\r\n"
                                  "Content-Type: text/html\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nContent-Range: bytes */" +
                                      std::to_string(file_.size()) + "\r\n\r\n" + body);
                host.settle();
                continue;
            }
            peer.send(handle, "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                                  std::to_string(file_.size() - from) +
                                  "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                  std::to_string(file_.size() - 1) + "/" +
                                  std::to_string(file_.size()) + "\r\n\r\n");
            host.settle();
            peer.send(handle, std::string_view(file_).substr(from));
            host.settle();
        }
    }

  private:
    static uint64_t range_start(const std::string &request) {
        const std::string key = "\r\nRange: bytes=";
        size_t at = request.find(key);
        return at == std::string::npos
                   ? 0
                   : std::strtoull(request.c_str() + at + key.size(), nullptr, 10);
    }

    const std::string &file_;
    std::set<int32_t> answered_;
};

// A file's identity: when it is the same, so are its bytes.
struct Identity {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const Identity &o) const {
        return exists == o.exists && inode == o.inode && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Identity identity_of(const fs::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return {true, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// One file the walk watches: whether it holds the module, looked at again whenever its
// identity changed.
struct Watched {
    fs::path path;
    Identity seen;
    bool good = false;

    // Whether the file changed since the last look.
    bool look(const std::string &module) {
        Identity now = identity_of(path);
        if (now == seen) {
            return false;
        }
        seen = now;
        good = now.exists && static_cast<size_t>(now.size) == module.size() &&
               DriveFolders::read(path) == module;
        return true;
    }
};

// What the walk watches while a case runs; reached by the plain functions below.
struct Watch {
    const DriveFolders *folders = nullptr;
    Watched module;
    Watched common;
    Watched temp;
    bool landed = false; // the card has held the module
    std::vector<std::string> *violations = nullptr;
    int run = 0;
    int loads = 0;
    std::string last_call; // "vm_file_rename #3", for the violations' story
    decltype(&::vm_sm_load) host_load = nullptr;
    Phases *phases = nullptr;
    uint64_t steps = 0;

    void violation(const std::string &what) {
        if (violations->size() < kMaxViolations) {
            violations->push_back("run " + std::to_string(run + 1) + ", after " + last_call + ": " +
                                  what);
        }
    }

    // The card's rule: the module path holds the module or nothing, and once the module
    // is on the card, it stays there: at the module path, the common one, or as the whole
    // download that is about to replace it.
    void look_at_card() {
        const std::string &bytes = signed_module().bytes;
        if (module.look(bytes) && module.seen.exists && !module.good) {
            violation("the module path holds " + std::to_string(module.seen.size) +
                      " bytes that are not the module");
        }
        common.look(bytes);
        temp.look(bytes);
        if (landed && !module.good && !common.good && !temp.good) {
            violation("no whole module left on the card");
        }
        landed = landed || module.good || common.good;
    }

    fs::path host_path(const char *drive_path) const {
        std::string text = drive_path != nullptr ? drive_path : "";
        if (text.size() < 3) {
            return {};
        }
        fs::path root = (text[0] == 'C' || text[0] == 'c') ? folders->phone : folders->card;
        std::string rest = text.substr(3);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return root / rest;
    }
};

Watch *g_watch = nullptr;

// The case under way, told when a sanitizer ends the process in the middle of it.
char g_case_text[128] = "";

void note_case(const std::optional<host::FaultPlan> &fault) {
    std::string text = fault ? host::fault_plan_text(*fault) : "no fault";
    std::snprintf(g_case_text, sizeof g_case_text, "%s", text.c_str());
#ifdef FAULT_WALK_DEATH_NOTE
    static bool set = false;
    if (!set) {
        set = true;
        __sanitizer_set_death_callback([] {
            std::fprintf(stderr, "fault walk: the process died in the case FAULT_WALK_CALL=%s\n",
                         g_case_text);
        });
    }
#endif
}

// Under the fault layer, in front of the host's vm_sm_load: a module that loads must be the
// bytes that passed the check, and the only such bytes here are the served module's.
int32_t checked_sm_load(const char *path) {
    Watch &w = *g_watch;
    int32_t result = w.host_load(path);
    if (result >= 0) {
        ++w.loads;
        if (DriveFolders::read(w.host_path(path)) != signed_module().bytes) {
            w.violation(std::string("loaded ") + (path != nullptr ? path : "(null)") +
                        ", which is not the checked module");
        }
    }
    return result;
}

bool changes_what_is_there(OpId op) {
    return op == OpId::vm_file_open || op == OpId::vm_file_close || op == OpId::vm_file_rename ||
           op == OpId::vm_file_delete || op == OpId::vm_tcp_connect || op == OpId::vm_tcp_close ||
           op == OpId::vm_sm_load || op == OpId::vm_sm_unload;
}

void after_call(OpId op, uint64_t call, bool failed) {
    Watch &w = *g_watch;
    w.last_call =
        std::string(host::op_name(op)) + " #" + std::to_string(call) + (failed ? " (failed)" : "");
    if (w.phases != nullptr) {
        int download = 0;
        if (g_launcher.launcher_state == LAUNCHER_DOWNLOADING) {
            download = g_download_context.total_size > 0 &&
                               g_download_context.done_size >= g_download_context.total_size
                           ? 3
                       : g_download_context.header_done != 0 ? 2
                                                             : 1;
        }
        (*w.phases)[static_cast<size_t>(op)].push_back(
            {w.run, static_cast<int>(g_launcher.launcher_state), download, w.steps});
    }
    if (changes_what_is_there(op)) {
        ++w.steps;
    }
    if (op == OpId::vm_file_open || op == OpId::vm_file_close || op == OpId::vm_file_rename ||
        op == OpId::vm_file_delete) {
        w.look_at_card();
    }
}

std::vector<std::string> frame_texts(const host::TraceEvent &event) {
    for (const auto &[key, value] : event.fields()) {
        if (key == "texts") {
            return std::get<std::vector<std::string>>(value);
        }
    }
    return {};
}

RunReport run_once(Watch &w, const DriveFolders &folders) {
    RunReport report;
    host::Profile profile = folders.profile();
    profile.module_script = (folders.root / "visit.script").string();
    profile.host_app_return_ms = kAppReturnMs;
    profile.storage_commit = "flush"; // durability is not this test's subject
    // The smallest phone: drawing a frame is much of a case's time.
    profile.screen_width = 128;
    profile.screen_height = 160;
    TestHost host(std::move(profile), false);
    host.rt().res_dir = folders.res;
    host::Runtime &rt = host.rt();
    rt.trace.set_observer([&](const host::TraceEvent &event) {
        rt.summary.observe(event);
        if (event.name() == "frame") {
            report.screen = frame_texts(event);
        }
    });
    w.loads = 0;
    w.host_load = reinterpret_cast<decltype(&::vm_sm_load)>(host.ops().find("vm_sm_load"));
    HOST_OP(host.ops(), vm_sm_load, checked_sm_load);
    host::fault_layer().install(host.ops());

    Server server(signed_module().bytes);
    auto wait = [&](uint64_t ms) {
        uint64_t until = rt.scheduler.now() + ms;
        while (!rt.app.ended() && rt.scheduler.now() < until) {
            server.serve(host);
            host.advance(kStepMs);
        }
    };
    host.launch();
    wait(kPatienceMs);
    if (!rt.app.ended()) {
        // The user comes back to the phone: the platform paints the launcher again.
        report.repainted = true;
        host.sysevt(VM_MSG_PAINT);
        wait(kPatienceMs);
    }
    report.finished = rt.app.ended();
    report.status = rt.app.exit_status();
    report.ended_at_ms = rt.scheduler.now();
    report.state = g_launcher.launcher_state;
    if (!rt.app.ended()) {
        rt.app.platform_quit("the user gave up", 0); // as the phone closes an application
    }
    report.open_files_at_end = rt.files.open_count();
    report.live_blocks_at_end = rt.heap.live_blocks();
    report.loads = w.loads;

    // What the launcher keeps for the run goes back through the real operations, uncounted.
    host::fault_layer().uninstall(host.ops());
    vm_platform_forget_ops();
    launcher_reset();
    report.live_blocks_after_reset = rt.heap.live_blocks();

    report.log = host.messages();
    for (const std::string &line : report.log) {
        const std::string prefix = "on_process_command : cmd = ";
        if (line.rfind(prefix, 0) == 0) {
            report.commands.push_back(line.substr(prefix.size()));
        }
    }
    return report;
}

// The record as the launcher reads it: "vesksm.ver" when it is whole, else its new copy.
int64_t recorded_version(const DriveFolders &folders) {
    for (const char *name : {"mre/vesksm.ver", "mre/vesksm.ver.new"}) {
        auto bytes = DriveFolders::read(folders.card / name);
        uint32_t version = 0;
        if (bytes && version_record_decode(reinterpret_cast<const uint8_t *>(bytes->data()),
                                           static_cast<uint32_t>(bytes->size()), &version)) {
            return version;
        }
    }
    return -1;
}

} // namespace fault_walk_file
using namespace fault_walk_file;

const std::string &module_bytes() {
    return signed_module().bytes;
}

CaseReport run_case(std::optional<host::FaultPlan> fault, Phases *phases) {
    CaseReport report;
    DriveFolders folders;
    DriveFolders::write(folders.phone / "apps/hello.vxp", "an application");
    DriveFolders::write(folders.res / "sm.pub", signed_module().public_key);
    DriveFolders::write(folders.root / "visit.script", kVisitScript);

    Watch watch;
    watch.folders = &folders;
    watch.module.path = folders.card / "mre/vesksm.vsm";
    watch.common.path = folders.card / "mre/common/vesksm.vsm";
    watch.temp.path = folders.card / "mre/vesksm.tmp";
    watch.violations = &report.violations;
    watch.phases = phases;
    if (phases != nullptr) {
        for (auto &calls : *phases) {
            calls.clear();
        }
    }
    g_watch = &watch;
    note_case(fault);
    host::FaultLayer &layer = host::fault_layer();
    layer.reset_counts();
    layer.arm(fault);
    layer.set_observer(after_call);

    for (int run = 0; run < 3; ++run) {
        if (run == 2 && report.fault_run != 1) {
            break; // the second run already came after the fault
        }
        watch.run = run;
        bool fired_before = layer.fired();
        report.runs.push_back(run_once(watch, folders));
        if (!fired_before && layer.fired()) {
            report.fault_run = run;
        }
    }
    layer.set_observer(nullptr);
    layer.arm(std::nullopt);
    g_watch = nullptr;

    Watched module;
    module.path = folders.card / "mre/vesksm.vsm";
    module.look(signed_module().bytes);
    report.module_at_end = module.good ? "good" : module.seen.exists ? "other" : "none";
    report.record_at_end = recorded_version(folders);
    return report;
}

std::string describe(const CaseReport &report, size_t log_lines) {
    std::string text = "fault in run " + std::to_string(report.fault_run + 1) + "\n";
    for (const std::string &v : report.violations) {
        text += "  " + v + "\n";
    }
    text += "module at the end: " + report.module_at_end + ", version record " +
            std::to_string(report.record_at_end) + "\n";
    for (size_t i = 0; i < report.runs.size(); ++i) {
        const RunReport &run = report.runs[i];
        text += "run " + std::to_string(i + 1) + ": " +
                (run.finished ? "ended, status " + std::to_string(run.status) : "did not end") +
                (run.repainted ? ", painted again" : "") + " at " +
                std::to_string(run.ended_at_ms) + " ms, state " + std::to_string(run.state) + ", " +
                std::to_string(run.loads) + " loads, heap " +
                std::to_string(run.live_blocks_at_end) + " then " +
                std::to_string(run.live_blocks_after_reset) + ", screen:";
        for (const std::string &t : run.screen) {
            text += " \"" + t + "\"";
        }
        text += "\n";
        size_t from = run.log.size() > log_lines ? run.log.size() - log_lines : 0;
        for (size_t l = from; l < run.log.size(); ++l) {
            text += "    " + run.log[l] + "\n";
        }
    }
    return text;
}

bool shows_failure_message(const std::vector<std::string> &screen) {
    static const std::set<std::string> failures = {
        "load error",    "out of memory",       "please close some applications!",
        "system error!", "network error!",      "load error and retry",
        "insert sim",    "insufficient memory", "fails to load!",
        "Insert T-Card"};
    return std::any_of(screen.begin(), screen.end(),
                       [](const std::string &t) { return failures.count(t) != 0; });
}

} // namespace test::walk
