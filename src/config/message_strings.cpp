#include "config/message_strings.h"

#include <string.h>

#include "log/vm_log.h"
#include "platform/vm_platform.h"

namespace {

// Indexed by MessageId.
const char *const BUILT_IN_TEXTS[MSG_COUNT] = {
    "load error",
    "exit",
    "back to AS",
    "out of memory",
    "please close some applications!",
    "system error!",
    "network error!",
    "load error and retry",
    "insert sim",
    "insufficient memory",
    "downloading...",
    "fails to load!",
    "Insert T-Card",
};

} // namespace

const vm_wchar *get_host_string(MessageId id) {
    vm_tarsk_get_string_res_fn host_fn =
        reinterpret_cast<vm_tarsk_get_string_res_fn>(vm_platform_lookup("vm_tarsk_get_string_res"));
    if (host_fn == nullptr) {
        LOG_TRACE("API is NULL");
        return nullptr;
    }
    return host_fn(id);
}

int32_t vm_tarsk_get_sys_res_by_id(vm_wchar *buffer, int32_t size, MessageId id) {
    // A size below 1 is refused too: there would be no room even for the terminator.
    if (buffer == nullptr || size < 1 || id < 0 || id >= MSG_COUNT) {
        LOG_TRACE("vm_tarsk_get_sys_res_by_id input error");
        return 0;
    }
    memset(buffer, 0, static_cast<size_t>(size));
    const vm_wchar *host_text = get_host_string(id);
    if (host_text != nullptr) {
        vm_wstrncpy(buffer, host_text, size);
        return 1;
    }
    LOG_TRACE("str[%d] is NULL", (int)id);
    vm_ascii_to_ucs2(buffer, size, BUILT_IN_TEXTS[id]);
    return 1;
}
