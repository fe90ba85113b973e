// What Debian's armel libsodium objects ask of glibc and newlib has not, for the
// freestanding size image. The objects were built without -ffunction-sections, so
// --gc-sections keeps every function of an object the check reaches: sodium_memzero's
// object brings the guarded allocator (mmap, mprotect, mlock, ...), sodium_misuse's brings
// sodium_init (its lock, the random source: getrandom, poll) with it.
//
// On the check's own path lie only a failed assertion (which aborts, as glibc's does) and
// the zeroing of sodium_memzero. The rest belongs to sodium_init, the allocator and the
// random source, which the port never calls: they fail, so whatever called them would fail
// too (sodium_init returns -1 when its lock cannot be taken) instead of running on nothing.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

int unavailable() {
    errno = ENOSYS;
    return -1;
}

} // namespace

extern "C" {

void __assert_fail(const char *, const char *, unsigned int, const char *) {
    abort();
}

int *__errno_location(void) {
    return &errno;
}

// explicit_bzero under _FORTIFY_SOURCE: the zeroing must not be optimised away.
void __explicit_bzero_chk(void *buffer, size_t len, size_t buffer_len) {
    if (len > buffer_len) {
        abort();
    }
    volatile unsigned char *p = static_cast<volatile unsigned char *>(buffer);
    while (len-- > 0) {
        *p++ = 0;
    }
}

long getrandom(void *, size_t, unsigned int) {
    return unavailable();
}

int poll(void *, unsigned long, int) {
    return unavailable();
}

long sysconf(int) {
    return unavailable();
}

void *mmap(void *, size_t, int, int, int, long) {
    unavailable();
    return reinterpret_cast<void *>(intptr_t{-1}); // MAP_FAILED
}

int munmap(void *, size_t) {
    return unavailable();
}

int mprotect(void *, size_t, int) {
    return unavailable();
}

int madvise(void *, size_t, int) {
    return unavailable();
}

int mlock(const void *, size_t) {
    return unavailable();
}

int munlock(const void *, size_t) {
    return unavailable();
}

int pthread_mutex_lock(void *) {
    return ENOSYS;
}

int pthread_mutex_unlock(void *) {
    return ENOSYS;
}

} // extern "C"
