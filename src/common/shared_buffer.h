// The phone's RAM that phases which never run at the same time share: a download's buffers, a
// module check's, and the path of an application being started lie in one piece of memory, a
// reserve of a fixed size that knows none of them. Whoever uses it takes the buffer first and
// gives it back when done; a take while another holds it fails, so a check can never read what
// a download is writing, nor the other way.
#pragma once

#include <stdint.h>

#include "common/launcher_limits.h"

// Who holds the buffer, X(name, text); the text names it in the log line of a refused take.
#define SHARED_BUFFER_USER_LIST(X)                                                                 \
    X(SHARED_BUFFER_FREE, "nobody")                                                                \
    X(SHARED_BUFFER_DOWNLOAD, "the download")                                                      \
    X(SHARED_BUFFER_CHECK, "the module check")                                                     \
    X(SHARED_BUFFER_APP_START, "the application start")

typedef uint8_t SharedBufferUser;
#define SHARED_BUFFER_USER_ENUM(name, text) name,
enum : SharedBufferUser { SHARED_BUFFER_USER_LIST(SHARED_BUFFER_USER_ENUM) };
#undef SHARED_BUFFER_USER_ENUM

// The reserve. Each user declares the record it keeps here where its other types are, asserts
// there that the record fits (fits_shared_buffer), and reaches it as shared_buffer_as<Record>():
// the bytes give the record its storage, at one fixed address.
struct SharedBuffer {
    alignas(SHARED_BUFFER_ALIGN) uint8_t bytes[SHARED_BUFFER_SIZE];
};

extern SharedBuffer g_shared_buffer;

// Whether a user's record fits the reserve, in size and alignment.
template <typename Record> constexpr bool fits_shared_buffer() {
    return sizeof(Record) <= SHARED_BUFFER_SIZE && alignof(Record) <= SHARED_BUFFER_ALIGN;
}

// The reserve as a user's record. Called where the record is used, not bound once at namespace
// scope: a reference bound to a cast is no constant, and every use would load it first.
template <typename Record> inline Record &shared_buffer_as() {
    static_assert(fits_shared_buffer<Record>(), "the record fits the shared buffer");
    return reinterpret_cast<Record &>(g_shared_buffer.bytes);
}

// Takes the buffer for who: true when it was free or is who's already (a download started
// again from inside its own callback keeps it). Otherwise logs who holds it and gives false.
bool shared_buffer_take(SharedBufferUser who);
// Gives the buffer back if who holds it.
void shared_buffer_give(SharedBufferUser who);
// Who holds it now.
SharedBufferUser shared_buffer_holder(void);

// For tests only: free and zeroed, as at program start.
void shared_buffer_reset(void);
