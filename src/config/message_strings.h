// The texts of the launcher's messages: the phone's own when it offers them through the
// optional host function "vm_tarsk_get_string_res", otherwise built-in English ones.
#pragma once

#include <stdint.h>

#include "platform/vm_types.h"

// Index of a message text.
typedef int32_t MessageId;
enum : MessageId {
    MSG_NONE = -1,
    MSG_LOAD_ERROR = 0,
    MSG_EXIT = 1,
    MSG_BACK_TO_AS = 2,
    MSG_OUT_OF_MEMORY = 3,
    MSG_CLOSE_APPS = 4,
    MSG_SYSTEM_ERROR = 5,
    MSG_NETWORK_ERROR = 6,
    MSG_LOAD_ERROR_RETRY = 7,
    MSG_INSERT_SIM = 8,
    MSG_INSUFFICIENT_MEMORY = 9,
    MSG_DOWNLOADING = 10,
    MSG_FAILS_TO_LOAD = 11,
    MSG_INSERT_TCARD = 12,
    MSG_COUNT = 13,
};

// Puts the text of id, UCS-2 and zero-terminated, into buffer, which holds at least size
// characters; size goes unchanged to vm_wstrncpy / vm_ascii_to_ucs2. 1 when a text was
// placed; 0, with the buffer untouched, for a null buffer, a size below 1 or an unknown id.
int32_t vm_tarsk_get_sys_res_by_id(vm_wchar *buffer, int32_t size, MessageId id);

// The host's text for id (owned by the host), or null when the host function is missing
// or has none. Looked up afresh at every call.
const vm_wchar *get_host_string(MessageId id);
