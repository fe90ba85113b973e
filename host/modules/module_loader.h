// Loads store modules from host module files, from what the launcher last read of the file
// (fs/read_copy.h): only while the path still names that file, unchanged. The header is
// checked, the payload checked as a shared object the loader can map (modules/elf_payload.h),
// copied into a sealed private memory file and loaded from there, so the code that runs is
// exactly the bytes the launcher's check read. Entries are handed out through host
// trampolines, so every call the launcher makes into a module shows in the trace.
//
// What a module registers through its own lookup (modules/module_lookup.h) is kept with it,
// and dropped at its unload: the callbacks it holds (the launcher's own come back), its
// timers and its TCP connections. Whatever was left is named in one warning and in the trace
// ("sm_left"), as are a module that lacks entries ("sm_entries_missing") and one asked to exit
// that has not reported "sm:exited" within module.exit_report_ms ("sm_exit_overdue").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/posix_io.h"
#include "log/trace_event.h"
#include "modules/module_file.h"
#include "modules/module_registrations.h"
#include "modules/module_services.h"
#include "modules/sm_host_interface.h"
#include "platform/vm_types.h"

namespace host {
struct Profile;
}

namespace host::modules {

// Results of vm_sm_load, vm_sm_unload and vm_get_vm_tag besides a handle or 1. -1 is left to
// the launcher's glue (operation missing); -5 and -6, the platform's out-of-memory codes
// (VM_SM_LOAD_ERR_NO_MEMORY, VM_SM_LOAD_ERR_NO_MEMORY_2), come only from faults.sm_load.
enum : int32_t {
    kErrBadPath = -2,     // null, not a drive path, or its drive is not there
    kErrNoFile = -3,      // no such file, or it cannot be read
    kErrBadHeader = -4,   // not a host module file, or a header that does not hold together
    kErrNoTag = -7,       // vm_get_vm_tag: the file has no such tag
    kErrBufferSmall = -8, // vm_get_vm_tag: the buffer is smaller than the value
    kErrBadPayload = -9,  // the payload is no shared object the host can map, does not load,
                          // or exports none of the entries
    kErrHost = -10,       // no room for another module, or a host failure
    kErrBadHandle = -11,  // vm_sm_unload: no module has this handle (or it is in a call)
    kErrNotAsRead = -12,  // vm_sm_load: not the file as the launcher last read it (never
                          // read, another file at the path now, or changed since)
};

inline constexpr size_t kMaxLoaded = 8;                  // modules loaded at once
inline constexpr int32_t kEntryCount = VM_SM_ENTRY_POLL; // entries 1 to 4
inline constexpr size_t kCommandBufferSize = VM_SM_COMMAND_BUFFER_SIZE;

// The header of a module file, with the bytes before its payload.
struct ModuleImage {
    ModuleHeader header;
    std::vector<uint8_t> head; // the file's first bytes, the whole header included
};

// Reads the file at a drive path as it is now (for vm_get_vm_tag); 0, or one of the codes
// above with *why.
int32_t read_module_header(const Profile &profile, const char *drive_path, ModuleImage &image,
                           std::string *why);

class ModuleHost {
  public:
    ModuleHost();
    ~ModuleHost();

    // The run's services from now on: the module host is used only while a run's are
    // attached (the runtime attaches its own for its life).
    void attach(const ModuleServices *services) { services_ = services; }
    // Detaches services when they are the ones attached.
    void detach(const ModuleServices *services) {
        if (services_ == services) {
            services_ = nullptr;
        }
    }

    // vm_sm_load: the next injected result when faults.sm_load has one left, else a real load.
    int32_t load(const char *drive_path);
    // vm_sm_get_func_entry: a trampoline into entry index (1 to 4), or null.
    void *entry(int32_t handle, int32_t index);
    // vm_sm_unload: 0, or kErrBadHandle.
    int32_t unload(int32_t handle);
    // Unloads everything and forgets the faults' position and the modules' kept values.
    void reset();
    size_t loaded_count() const;

    // Called by the trampolines: the module in slot, entry index.
    int32_t call_start(size_t slot, int32_t arg);
    int32_t call_void(size_t slot, int32_t index);
    int32_t call_command(size_t slot, char *buffer);

    // Values kept for the modules across loads (the sample keeps its script position here).
    int32_t state_get(const std::string &key, int32_t fallback) const;
    void state_set(const std::string &key, int32_t value);

    // The lookup of the module in slot (modules/module_lookup.h).
    sm_op_fn own_lookup(size_t slot, const char *name);
    // What the module in slot registered through its own operations; null for an empty slot.
    ModuleRegistrations *registrations(size_t slot);

    // Where the one-line warnings about a module go as well as to the trace (launcher-sim
    // prints them); none until set, and none again after reset().
    void set_warning_sink(std::function<void(const std::string &)> sink) {
        warning_sink_ = std::move(sink);
    }

    // The services attached; a call outside a run is a host bug, which ends the process.
    const ModuleServices &services() const;

  private:
    struct Loaded;
    int32_t load_file(const char *drive_path, bool handle_zero);
    // A free slot for the next module: 0, or kErrHost with *why.
    int32_t free_slot(bool handle_zero, size_t *slot, std::string *why);
    // Hands out the loaded library in slot as the next handle: the handle.
    int32_t install(size_t slot, void *library, UniqueFd memory, const std::string &path,
                    bool handle_zero, const ModuleHeader &header, uint64_t file_bytes);
    Loaded *find(int32_t handle, size_t *slot = nullptr);
    Loaded *callable(size_t slot, int32_t index);
    // Records the refusal of a load in the trace and the launcher's log: code.
    int32_t refuse_load(const std::string &path, int32_t code, const std::string &why);
    // Drops what the module registered and has not undone, and names it.
    void drop_registrations(Loaded &module);
    // Warns once when the module's exit request number `request` is still unreported.
    void check_exit_report(int32_t handle, int request);
    void warn(const Loaded &module, TraceEvent event, const std::string &text);

    const ModuleServices *services_ = nullptr;
    std::array<std::unique_ptr<Loaded>, kMaxLoaded> slots_;
    size_t fault_position_ = 0;
    int32_t next_handle_ = 1;
    std::map<std::string, int32_t> state_;
    std::function<void(const std::string &)> warning_sink_;
};

// The process's one module host (reset whenever the host's operations are installed).
ModuleHost &module_host();

} // namespace host::modules
