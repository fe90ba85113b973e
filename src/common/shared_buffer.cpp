#include "common/shared_buffer.h"

#include <string.h>

#include "log/vm_log.h"

SharedBuffer g_shared_buffer;

namespace {

SharedBufferUser g_holder = SHARED_BUFFER_FREE;

#define SHARED_BUFFER_USER_TEXT(name, text) text,
const char *const USERS[] = {SHARED_BUFFER_USER_LIST(SHARED_BUFFER_USER_TEXT)};
#undef SHARED_BUFFER_USER_TEXT

} // namespace

bool shared_buffer_take(SharedBufferUser who) {
    if (g_holder != SHARED_BUFFER_FREE && g_holder != who) {
        LOG_FAIL("shared buffer held by %s: %s cannot start", USERS[g_holder], USERS[who]);
        return false;
    }
    g_holder = who;
    return true;
}

void shared_buffer_give(SharedBufferUser who) {
    if (g_holder == who) {
        g_holder = SHARED_BUFFER_FREE;
    }
}

SharedBufferUser shared_buffer_holder(void) {
    return g_holder;
}

void shared_buffer_reset(void) {
    g_holder = SHARED_BUFFER_FREE;
    memset(&g_shared_buffer, 0, sizeof g_shared_buffer);
}
