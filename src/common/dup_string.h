#pragma once

#include <stddef.h>

// A heap copy of a narrow text made with vm_malloc, zero-filled and terminated; null for a
// null text or when the heap is exhausted. The caller frees it with vm_free.
char *dup_string(const char *text);

// The same for the first length bytes of text, which need not be terminated.
char *dup_bytes(const char *text, size_t length);
