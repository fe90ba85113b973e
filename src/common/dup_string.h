#pragma once

// A heap copy of a narrow text made with vm_malloc, zero-filled and terminated; null for a
// null text or when the heap is exhausted. The caller frees it with vm_free.
char *dup_string(const char *text);
