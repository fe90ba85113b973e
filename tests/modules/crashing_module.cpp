// A store module that dies where a broken release dies: in its start entry, or (built with
// CRASH_AT_LOAD) already while the loader maps and starts it. Both take the whole process
// with them, as such a module takes a phone.
#include <cstdint>
#include <cstdlib>

#ifdef CRASH_AT_LOAD
__attribute__((constructor)) static void crash_at_load() {
    std::abort();
}
#endif

extern "C" {

__attribute__((visibility("default"))) int32_t sm_entry_start(int32_t) {
    std::abort();
}

__attribute__((visibility("default"))) int32_t sm_entry_exit(void) {
    return 0;
}

__attribute__((visibility("default"))) int32_t sm_entry_command(char *) {
    return 0;
}

__attribute__((visibility("default"))) int32_t sm_entry_poll(void) {
    return 0;
}

} // extern "C"
