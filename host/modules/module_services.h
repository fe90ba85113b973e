// What of the run the module host uses: the trace and the launcher's log it writes to, the
// scheduler of its exit checks, the files the launcher read (the loads come from those), the
// profile's faults, script and exit bound, and what a module's own operations register with
// (modules/module_registrations.h). The host's operations are found as the launcher finds them,
// through the lookup, so the trace and the profile's faults see a module's calls too.
#pragma once

namespace host {

class App;
class LineSink;
class Scheduler;
class Trace;
struct Profile;

namespace fs {
class FileTable;
}
namespace net {
class TcpService;
}

namespace modules {

struct ModuleServices {
    Trace &trace;
    LineSink &log;
    Scheduler &scheduler;
    fs::FileTable &files;
    const Profile &profile;
    App &app;
    net::TcpService &tcp;
    void *(*lookup)(const char *name);
};

} // namespace modules
} // namespace host
