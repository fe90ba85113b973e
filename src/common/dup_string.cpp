/*
 * dup_string only measures its text; dup_bytes does the copying for both.
 */
#include "common/dup_string.h"

#include <string.h>

#include "platform/vm_platform.h"

char *dup_string(const char *text) {
    return text == nullptr ? nullptr : dup_bytes(text, strlen(text));
}

char *dup_bytes(const char *text, size_t length) {
    if (text == nullptr) {
        return nullptr;
    }
    // The extra byte stays zero after the copy and ends the text.
    char *copy = static_cast<char *>(vm_malloc(static_cast<uint32_t>(length + 1)));
    if (copy == nullptr) {
        return nullptr;
    }
    memset(copy, 0, length + 1);
    memcpy(copy, text, length);
    return copy;
}
