#include "common/shared_buffer.h"

#include <string.h>

#include "log/vm_log.h"

SharedBuffer g_shared_buffer;

namespace {

// Who holds the reserve.
struct SharedBufferState {
    SharedBufferUser holder;
};
constexpr SharedBufferState SHARED_BUFFER_AT_START = {SHARED_BUFFER_FREE};
SharedBufferState g_shared_buffer_state = SHARED_BUFFER_AT_START;

#define SHARED_BUFFER_USER_TEXT(name, text) text,
// Built from the same list as the enum, so a holder's value indexes its text.
const char *const USERS[] = {SHARED_BUFFER_USER_LIST(SHARED_BUFFER_USER_TEXT)};
#undef SHARED_BUFFER_USER_TEXT

} // namespace

bool shared_buffer_take(SharedBufferUser who) {
    SharedBufferUser &holder = g_shared_buffer_state.holder;
    if (holder != SHARED_BUFFER_FREE && holder != who) {
        LOG_FAIL("shared buffer held by %s: %s cannot start", USERS[holder], USERS[who]);
        return false;
    }
    holder = who;
    return true;
}

void shared_buffer_give(SharedBufferUser who) {
    SharedBufferUser &holder = g_shared_buffer_state.holder;
    if (holder == who) {
        holder = SHARED_BUFFER_FREE;
    }
}

SharedBufferUser shared_buffer_holder(void) {
    return g_shared_buffer_state.holder;
}

void shared_buffer_reset(void) {
    g_shared_buffer_state = SHARED_BUFFER_AT_START;
    memset(&g_shared_buffer, 0, sizeof g_shared_buffer);
}
