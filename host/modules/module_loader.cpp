#include "modules/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/posix_io.h"
#include "device/profile.h"
#include "fs/drive_access.h"
#include "fs/drive_paths.h"
#include "fs/file_table.h"
#include "fs/read_copy.h"
#include "log/line_sink.h"
#include "log/platform_log_line.h"
#include "log/trace.h"
#include "loop/scheduler.h"
#include "modules/elf_payload.h"
#include "modules/module_lookup.h"
#include "platform/vm_platform.h"

namespace host::modules {

namespace {

using EntryRow = std::array<void *, kEntryCount + 1>; // by entry number; [0] unused

// Indexed by entry number like EntryRow, so install can look up symbol and address with one index.
// [0] stays null because entry numbers start at 1.
constexpr std::array<const char *, kEntryCount + 1> kEntrySymbols = [] {
    std::array<const char *, kEntryCount + 1> symbols{};
    symbols[VM_SM_ENTRY_START] = SM_ENTRY_START_SYMBOL;
    symbols[VM_SM_ENTRY_EXIT] = SM_ENTRY_EXIT_SYMBOL;
    symbols[VM_SM_ENTRY_COMMAND] = SM_ENTRY_COMMAND_SYMBOL;
    symbols[VM_SM_ENTRY_POLL] = SM_ENTRY_POLL_SYMBOL;
    return symbols;
}();

// What the launcher cannot do with a module that lacks an entry.
constexpr std::array<const char *, kEntryCount + 1> kEntryWithout = [] {
    std::array<const char *, kEntryCount + 1> without{};
    without[VM_SM_ENTRY_START] = "the launcher cannot start it";
    without[VM_SM_ENTRY_EXIT] = "the launcher cannot ask it to exit";
    without[VM_SM_ENTRY_COMMAND] = "it can hand the launcher no command";
    without[VM_SM_ENTRY_POLL] = "it is not polled";
    return without;
}();

std::string entry_names() {
    std::string names;
    for (int32_t index = 1; index <= kEntryCount; ++index) {
        names += std::string(names.empty() ? "" : ", ") + kEntrySymbols[static_cast<size_t>(index)];
    }
    return names;
}

void trace_from_module(const char *text) {
    module_host().services().trace.emit_json_text(text != nullptr ? text : "");
}

// The functions in sm_host_api carry no context argument, so they reach the one module_host().
// Values are therefore shared: what one module stores under a key, another reads under the same
// key.
int32_t state_get_for_module(const char *key, int32_t fallback) {
    return key != nullptr ? module_host().state_get(key, fallback) : fallback;
}

void state_set_for_module(const char *key, int32_t value) {
    if (key != nullptr) {
        module_host().state_set(key, value);
    }
}

// The four entries of every slot as host functions that trace the call and forward it.
template <size_t Slot> int32_t start_trampoline(int32_t arg) {
    return module_host().call_start(Slot, arg);
}
template <size_t Slot> int32_t exit_trampoline() {
    return module_host().call_void(Slot, VM_SM_ENTRY_EXIT);
}
template <size_t Slot> int32_t command_trampoline(char *buffer) {
    return module_host().call_command(Slot, buffer);
}
template <size_t Slot> int32_t poll_trampoline() {
    return module_host().call_void(Slot, VM_SM_ENTRY_POLL);
}

using EntryTable = std::array<EntryRow, kMaxLoaded>;

// A plain function pointer has no room for a slot number, so each slot gets functions of its own
// with the number compiled in. They are stored as void * and have to be called with the signature
// of their entry.
template <size_t Slot> EntryRow slot_trampolines() {
    EntryRow row{};
    row[VM_SM_ENTRY_START] = reinterpret_cast<void *>(&start_trampoline<Slot>);
    row[VM_SM_ENTRY_EXIT] = reinterpret_cast<void *>(&exit_trampoline<Slot>);
    row[VM_SM_ENTRY_COMMAND] = reinterpret_cast<void *>(&command_trampoline<Slot>);
    row[VM_SM_ENTRY_POLL] = reinterpret_cast<void *>(&poll_trampoline<Slot>);
    return row;
}

template <size_t... Slots> EntryTable make_trampolines(std::index_sequence<Slots...>) {
    return EntryTable{slot_trampolines<Slots>()...};
}

// These functions belong to the host and stay mapped for the whole process. An address the
// launcher keeps after an unload thus still leads to callable(), not into memory that dlclose gave
// back.
const EntryTable &trampolines() {
    static const EntryTable table = make_trampolines(std::make_index_sequence<kMaxLoaded>());
    return table;
}

} // namespace

struct ModuleHost::Loaded {
    int32_t handle = 0;
    UniqueFd fd; // the sealed memory file the payload runs from
    void *library = nullptr;
    EntryRow entries{};
    std::string path;
    std::string script_path;
    sm_host_api api{};
    int calls = 0; // entry calls under way (an unload then is refused)
    std::unique_ptr<ModuleRegistrations> registered; // through its own operations
    int exit_requests = 0;                           // entry 2 calls
    bool exit_reported = false;                      // "sm:exited" handed out since the last one

    ~Loaded() {
        if (library != nullptr) {
            ::dlclose(library); // before the memory file closes
        }
    }
};

namespace {

// The header of a file of size bytes whose first `held` bytes fd holds, with the bytes before
// its payload.
int32_t read_header(int fd, uint64_t size, uint64_t held, ModuleImage &image, std::string *why) {
    // Takes the smallest of the three: a file of 100000 bytes held whole gives 65536, one of 300
    // bytes gives 300. This meets what parse_header asks of its prefix, unless held is smaller.
    image.head.resize(static_cast<size_t>(std::min({size, held, uint64_t{kMaxHeaderSize}})));
    if (!read_at(fd, 0, image.head.data(), image.head.size())) {
        *why = "cannot read the file";
        return kErrNoFile;
    }
    auto header = parse_header(image.head, size, why);
    if (!header) {
        return kErrBadHeader;
    }
    image.header = *header;
    return 0;
}

} // namespace

// Opens the file at the path itself and only reads its header, unlike a load, which works from the
// launcher's copy. Nothing is mapped or run, and no slot is used.
int32_t read_module_header(const Profile &profile, const char *drive_path, ModuleImage &image,
                           std::string *why) {
    auto path =
        drive_path != nullptr ? fs::map_path(profile, std::string_view(drive_path)) : std::nullopt;
    if (!path) {
        *why = "not a path on a drive that is there";
        return kErrBadPath;
    }
    std::string refused;
    UniqueFd file = fs::open_file(*path, O_RDONLY, &refused);
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        *why = refused.empty() ? "no such file" : refused;
        return kErrNoFile;
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    return read_header(file.get(), size, size, image, why);
}

// Defined here and not in the header because Loaded is complete only in this file, and destroying
// the slots needs its destructor.
ModuleHost::ModuleHost() = default;
ModuleHost::~ModuleHost() = default;

ModuleHost &module_host() {
    static ModuleHost host;
    return host;
}

const ModuleServices &ModuleHost::services() const {
    if (services_ == nullptr) [[unlikely]] {
        std::abort();
    }
    return *services_;
}

void ModuleHost::reset() {
    for (auto &slot : slots_) {
        slot.reset();
    }
    fault_position_ = 0;
    next_handle_ = 1;
    state_.clear();
    warning_sink_ = nullptr;
}

size_t ModuleHost::loaded_count() const {
    size_t count = 0;
    for (const auto &slot : slots_) {
        count += slot != nullptr ? 1 : 0;
    }
    return count;
}

int32_t ModuleHost::load(const char *drive_path) {
    const ModuleServices &run = services();
    const std::vector<int64_t> &faults = run.profile.faults_sm_load;
    bool handle_zero = false;
    if (fault_position_ < faults.size()) {
        int64_t injected = faults[fault_position_++];
        if (injected < 0) {
            int32_t code = static_cast<int32_t>(std::max<int64_t>(injected, INT32_MIN));
            run.trace.emit(TraceEvent("sm_load")
                               .add("path", drive_path != nullptr ? drive_path : "")
                               .add("result", code)
                               .add("injected", true));
            return code;
        }
        handle_zero = injected == 0;
    }
    return load_file(drive_path, handle_zero);
}

namespace {

// What the launcher last read of the file at drive_path (fs/read_copy.h), when the path
// still names that file and it has not changed since: 0 and *read, or a refusal with *why.
// The file at the path is only looked at, never opened again.
int32_t file_as_read(const ModuleServices &run, const char *drive_path,
                     std::shared_ptr<fs::ReadCopy> *read, std::string *why) {
    auto path = drive_path != nullptr ? fs::map_path(run.profile, std::string_view(drive_path))
                                      : std::nullopt;
    if (!path) {
        *why = "not a path on a drive that is there";
        return kErrBadPath;
    }
    std::string refused;
    std::optional<struct stat> there = fs::stat_file(*path, &refused);
    if (!there) {
        *why = refused.empty() ? "no such file" : refused;
        return kErrNoFile;
    }
    *read = run.files.last_read(path->key());
    if (*read == nullptr) {
        *why = "the launcher has not read this file";
        return kErrNotAsRead;
    }
    if (!fs::identity_of(*there).same_file((*read)->identity)) {
        *why = "another file is at the path since the launcher read it";
        return kErrNotAsRead;
    }
    return fs::still_as_copied(**read, 0, why) ? 0 : kErrNotAsRead;
}

// The header of the copy the launcher read, and the file itself unchanged wherever a byte
// of the module comes from.
int32_t header_as_read(const fs::ReadCopy &read, ModuleImage &image, std::string *why) {
    // The copy holds what a load can take of the file as it was read: nothing of a file that
    // was no module file then.
    if (read.copied == 0) {
        *why = "not a host module file when the launcher read it";
        return kErrBadHeader;
    }
    int32_t result = read_header(read.copy.get(), static_cast<uint64_t>(read.identity.size),
                                 read.copied, image, why);
    if (result != 0) {
        return result;
    }
    uint64_t used = uint64_t{image.header.payload_offset} + image.header.payload_length;
    // The header is checked against the size the file had when it was read, but the copy may hold
    // less. With a size of 5000, a payload ending at 4800 and 3000 bytes copied, the header passes
    // and the load is refused here.
    if (used > read.copied) {
        *why = "the file changed while the launcher read it";
        return kErrNotAsRead;
    }
    return fs::still_as_copied(read, used, why) ? 0 : kErrNotAsRead;
}

// The payload as the launcher read it, checked as a shared object the loader can map: 0, or
// a refusal with *why.
int32_t payload_as_read(const fs::ReadCopy &read, const ModuleHeader &header,
                        std::vector<uint8_t> &payload, std::string *why) {
    payload.resize(header.payload_length);
    if (!read_at(read.copy.get(), header.payload_offset, payload.data(), payload.size())) {
        *why = std::string("cannot read the launcher's copy: ") + std::strerror(errno);
        return kErrHost;
    }
    std::string fault;
    if (!check_elf_payload(payload, &fault)) {
        *why = "the payload " + fault;
        return kErrBadPayload;
    }
    return 0;
}

// The payload in a private memory file, sealed against any change: the bytes the launcher
// read, whatever happens to the file afterwards.
UniqueFd sealed_payload(const std::vector<uint8_t> &payload, std::string *why) {
    UniqueFd memory(::memfd_create("store-module", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memory.valid() || !write_all(memory.get(), payload.data(), payload.size()) ||
        ::fcntl(memory.get(), F_ADD_SEALS,
                F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        *why = std::string("cannot make the private copy: ") + std::strerror(errno);
        return {};
    }
    return memory;
}

// The sealed payload loaded as a shared object into *library: 0, or a refusal with *why. The
// loader hands back an object it already holds under the same name (one that an earlier
// unload could not remove), so the name must be new to it; memory may move to another
// descriptor.
int32_t open_library(UniqueFd &memory, void **library, std::string *why) {
    std::string name;
    for (;;) {
        name = "/proc/self/fd/" + std::to_string(memory.get());
        void *held = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (held == nullptr) {
            break;
        }
        ::dlclose(held);
        int other = ::fcntl(memory.get(), F_DUPFD_CLOEXEC, memory.get() + 1);
        if (other < 0) {
            *why = "no file descriptor for the private copy";
            return kErrHost;
        }
        memory.reset(other);
    }
    *library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (*library == nullptr) {
        const char *error = ::dlerror();
        *why = error != nullptr ? error : "the payload does not load";
        // The loader names the private copy, which means nothing to the module's author.
        if (why->starts_with(name + ": ")) {
            why->erase(0, name.size() + 2);
        }
        return kErrBadPayload;
    }
    return 0;
}

} // namespace

// Picks the lowest empty slot without claiming it; install does that once the library is open, so
// a load refused in between has no slot to give back.
int32_t ModuleHost::free_slot(bool handle_zero, size_t *slot, std::string *why) {
    *slot = 0;
    while (*slot < kMaxLoaded && slots_[*slot] != nullptr) {
        ++*slot;
    }
    if (*slot == kMaxLoaded) {
        *why = "too many modules loaded";
        return kErrHost;
    }
    // Two modules with handle 0 could not be told apart: find would return the one in the lower
    // slot for both.
    if (handle_zero && find(0) != nullptr) {
        *why = "handle 0 is taken";
        return kErrHost;
    }
    return 0;
}

int32_t ModuleHost::refuse_load(const std::string &path, int32_t code, const std::string &why) {
    const ModuleServices &run = services();
    run.trace.emit(TraceEvent("sm_load").add("path", path).add("result", code).add("error", why));
    // The launcher's log says only that the load failed and the code; the host's line before
    // it says why, at the log's trace level.
    vm_time_t now{};
    if (auto get_time = reinterpret_cast<decltype(&::vm_get_time)>(run.lookup("vm_get_time"))) {
        get_time(&now);
    }
    run.log.write(
        platform_log_line(now, 5, "module_loader", __LINE__,
                          "vm_sm_load " + path + " : " + std::to_string(code) + " " + why));
    return code;
}

int32_t ModuleHost::load_file(const char *drive_path, bool handle_zero) {
    const ModuleServices &run = services();
    std::string shown = drive_path != nullptr ? drive_path : "";
    std::string why;

    std::shared_ptr<fs::ReadCopy> read;
    ModuleImage image;
    std::vector<uint8_t> payload;
    size_t slot = 0;
    int32_t result = file_as_read(run, drive_path, &read, &why);
    if (result == 0) {
        result = header_as_read(*read, image, &why);
    }
    if (result == 0) {
        result = payload_as_read(*read, image.header, payload, &why);
    }
    if (result == 0) {
        result = free_slot(handle_zero, &slot, &why);
    }
    if (result != 0) {
        return refuse_load(shown, result, why);
    }
    UniqueFd memory = sealed_payload(payload, &why);
    if (!memory.valid()) {
        return refuse_load(shown, kErrHost, why);
    }
    // A change while the copy was sealed shows here; what runs is the launcher's copy anyway.
    if (file_as_read(run, drive_path, &read, &why) != 0) {
        return refuse_load(shown, kErrNotAsRead, why);
    }
    void *library = nullptr;
    result = open_library(memory, &library, &why);
    if (result != 0) {
        return refuse_load(shown, result, why);
    }
    return install(slot, library, std::move(memory), shown, handle_zero, image.header,
                   static_cast<uint64_t>(read->identity.size));
}

int32_t ModuleHost::install(size_t slot, void *library, UniqueFd memory, const std::string &path,
                            bool handle_zero, const ModuleHeader &header, uint64_t file_bytes) {
    const ModuleServices &run = services();
    auto module = std::make_unique<Loaded>();
    module->library = library;
    module->fd = std::move(memory);
    module->path = path;
    module->script_path = run.profile.module_script;
    std::vector<int64_t> entries;
    std::vector<int64_t> missing;
    for (int32_t index = 1; index <= kEntryCount; ++index) {
        void *entry = ::dlsym(library, kEntrySymbols[static_cast<size_t>(index)]);
        module->entries[static_cast<size_t>(index)] = entry;
        (entry != nullptr ? entries : missing).push_back(index);
    }
    if (entries.empty()) {
        return refuse_load(path, kErrBadPayload,
                           "the payload exports none of the store module's entries (" +
                               entry_names() + ")");
    }
    module->handle = handle_zero ? 0 : next_handle_++;
    module->registered = std::make_unique<ModuleRegistrations>(module->handle, run);
    module->api = {sizeof(sm_host_api),  SM_HOST_API_VERSION,         module_lookup(slot),
                   module->path.c_str(), module->script_path.c_str(), trace_from_module,
                   state_get_for_module, state_set_for_module};
    Loaded &loaded = *module;
    slots_[slot] = std::move(module);

    run.trace.emit(TraceEvent("sm_load")
                       .add("path", path)
                       .add("result", loaded.handle)
                       .add("payload_bytes", uint64_t{header.payload_length})
                       .add("file_bytes", file_bytes)
                       .add("entries", entries));
    if (!missing.empty()) {
        std::string lacks;
        for (int64_t index : missing) {
            lacks += std::string(lacks.empty() ? "" : ", ") +
                     kEntrySymbols[static_cast<size_t>(index)] + " (entry " +
                     std::to_string(index) + ": " + kEntryWithout[static_cast<size_t>(index)] + ")";
        }
        warn(loaded, std::move(TraceEvent("sm_entries_missing").add("missing", missing)),
             "lacks " + lacks);
    }
    auto bind = reinterpret_cast<sm_host_bind_fn>(::dlsym(library, SM_HOST_BIND_SYMBOL));
    if (bind != nullptr) {
        ++loaded.calls;
        bind(&loaded.api);
        --loaded.calls;
    }
    return loaded.handle;
}

ModuleHost::Loaded *ModuleHost::find(int32_t handle, size_t *slot) {
    for (size_t i = 0; i < kMaxLoaded; ++i) {
        if (slots_[i] != nullptr && slots_[i]->handle == handle) {
            if (slot != nullptr) {
                *slot = i;
            }
            return slots_[i].get();
        }
    }
    return nullptr;
}

void *ModuleHost::entry(int32_t handle, int32_t index) {
    size_t slot = 0;
    Loaded *module = find(handle, &slot);
    bool found = module != nullptr && index >= 1 && index <= kEntryCount &&
                 module->entries[static_cast<size_t>(index)] != nullptr;
    services().trace.emit(
        TraceEvent("sm_entry").add("handle", handle).add("index", index).add("found", found));
    return found ? trampolines()[slot][static_cast<size_t>(index)] : nullptr;
}

int32_t ModuleHost::unload(int32_t handle) {
    size_t slot = 0;
    Loaded *module = find(handle, &slot);
    int32_t result = module == nullptr || module->calls > 0 ? kErrBadHandle : 0;
    services().trace.emit(TraceEvent("sm_unload").add("handle", handle).add("result", result));
    if (result == 0) {
        // Nothing of the module may be called once its code is gone.
        drop_registrations(*module);
        slots_[slot].reset();
    }
    return result;
}

void ModuleHost::drop_registrations(Loaded &module) {
    std::vector<std::string> left = module.registered->drop();
    if (left.empty()) {
        return;
    }
    std::string named;
    for (size_t i = 0; i < left.size(); ++i) {
        named += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
    }
    warn(module, std::move(TraceEvent("sm_left").add("left", left)),
         "was unloaded with its " + named +
             " still registered: dropped, so nothing calls into it, and the launcher's own "
             "callbacks restored");
}

void ModuleHost::warn(const Loaded &module, TraceEvent event, const std::string &text) {
    event.add("handle", module.handle).add("path", module.path);
    services().trace.emit(event);
    if (warning_sink_) {
        warning_sink_("store module " + module.path + " (handle " + std::to_string(module.handle) +
                      ") " + text);
    }
}

void ModuleHost::check_exit_report(int32_t handle, int request) {
    Loaded *module = find(handle);
    if (module == nullptr || module->exit_reported || module->exit_requests != request) {
        return;
    }
    const int64_t bound = services().profile.module_exit_report_ms;
    warn(*module, std::move(TraceEvent("sm_exit_overdue").add("bound_ms", bound)),
         "was asked to exit " + std::to_string(bound) +
             " ms ago and has not reported \"sm:exited\"; the launcher waits for that report "
             "(module.exit_report_ms)");
}

ModuleHost::Loaded *ModuleHost::callable(size_t slot, int32_t index) {
    Loaded *module = slots_[slot].get();
    if (module == nullptr) {
        // An address kept past its module's unload: refused rather than run.
        services().trace.emit(TraceEvent("sm_entry_stale").add("index", index));
        return nullptr;
    }
    return module;
}

int32_t ModuleHost::call_start(size_t slot, int32_t arg) {
    Loaded *module = callable(slot, VM_SM_ENTRY_START);
    if (module == nullptr) {
        return -1;
    }
    services().trace.emit(TraceEvent("sm_call")
                              .add("handle", module->handle)
                              .add("index", int32_t{VM_SM_ENTRY_START})
                              .add("arg", arg));
    ++module->calls;
    int32_t result = reinterpret_cast<vm_sm_start_entry>(module->entries[VM_SM_ENTRY_START])(arg);
    --module->calls;
    return result;
}

int32_t ModuleHost::call_void(size_t slot, int32_t index) {
    Loaded *module = callable(slot, index);
    if (module == nullptr) {
        return -1;
    }
    const ModuleServices &run = services();
    run.trace.emit(TraceEvent("sm_call").add("handle", module->handle).add("index", index));
    if (index == VM_SM_ENTRY_EXIT && run.profile.module_exit_report_ms >= 0) {
        module->exit_reported = false;
        const int request = ++module->exit_requests;
        const int32_t handle = module->handle;
        run.scheduler.at(run.scheduler.now() +
                             static_cast<uint64_t>(run.profile.module_exit_report_ms),
                         [this, handle, request] { check_exit_report(handle, request); });
    }
    ++module->calls;
    int32_t result =
        reinterpret_cast<vm_sm_void_entry>(module->entries[static_cast<size_t>(index)])();
    --module->calls;
    return result;
}

int32_t ModuleHost::call_command(size_t slot, char *buffer) {
    Loaded *module = callable(slot, VM_SM_ENTRY_COMMAND);
    if (module == nullptr) {
        return -1;
    }
    ++module->calls;
    int32_t result =
        reinterpret_cast<vm_sm_command_entry>(module->entries[VM_SM_ENTRY_COMMAND])(buffer);
    --module->calls;
    std::string command =
        buffer != nullptr ? std::string(buffer, ::strnlen(buffer, kCommandBufferSize)) : "";
    if (command == "sm:exited") {
        module->exit_reported = true;
    }
    services().trace.emit(TraceEvent("sm_call")
                              .add("handle", module->handle)
                              .add("index", int32_t{VM_SM_ENTRY_COMMAND})
                              .add("command", command));
    return result;
}

// Looks up without inserting, so asking for a key that was not set leaves state_ as it is.
int32_t ModuleHost::state_get(const std::string &key, int32_t fallback) const {
    auto it = state_.find(key);
    return it != state_.end() ? it->second : fallback;
}

// Replaces an earlier value. Unloading a module removes nothing here, so a module loaded later
// finds the values until reset().
void ModuleHost::state_set(const std::string &key, int32_t value) {
    state_[key] = value;
}

sm_op_fn ModuleHost::own_lookup(size_t slot, const char *name) {
    Loaded *module = slot < kMaxLoaded ? slots_[slot].get() : nullptr;
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    if (void *op = services().lookup(name)) {
        sm_op_fn own = own_operation(slot, name);
        return own != nullptr ? own : reinterpret_cast<sm_op_fn>(op);
    }
    sm_op_fn failing = failing_operation(name);
    if (module->registered->first_missing(name)) {
        services().trace.emit(
            TraceEvent("sm_op_missing")
                .add("handle", module->handle)
                .add("name", name)
                .add("answers", failing != nullptr ? "its failure value" : "null"));
    }
    return failing;
}

ModuleRegistrations *ModuleHost::registrations(size_t slot) {
    Loaded *module = slot < kMaxLoaded ? slots_[slot].get() : nullptr;
    return module != nullptr ? module->registered.get() : nullptr;
}

} // namespace host::modules
