// The conversion of the launcher's narrow texts (paths, a module's "run:" path, built-in
// messages) to the platform's UCS-2.
#include <string_view>

#include "base/ucs2_text.h"
#include "ops/host_ops.h"

namespace host {

namespace {

// A narrow text to UCS-2 into size bytes: at most size / 2 - 1 characters, always terminated;
// a buffer too small for the terminator is left alone. The count of characters converted.
// ASCII is taken as it is; other bytes are read as the UTF-8 they are on this desktop (a
// store module's "run:" path, a name on the card), so "h\u00e9llo" is five characters, not
// six. A text that is not valid UTF-8, or holds a character UCS-2 cannot say, is refused: the
// empty text, and -1.
int32_t ascii_to_ucs2(vm_wchar *dst, int32_t size, const char *src) {
    if (dst == nullptr || size < static_cast<int32_t>(sizeof(vm_wchar))) {
        return -1;
    }
    const int32_t room = size / static_cast<int32_t>(sizeof(vm_wchar)) - 1;
    dst[0] = 0;
    std::optional<std::u16string> text =
        utf8_to_ucs2_exact(src != nullptr ? std::string_view(src) : std::string_view());
    if (!text) {
        return -1;
    }
    int32_t n = 0;
    for (; n < room && n < static_cast<int32_t>(text->size()); ++n) {
        dst[n] = static_cast<vm_wchar>((*text)[static_cast<size_t>(n)]);
    }
    dst[n] = 0;
    return n;
}

} // namespace

void register_ucs2_ops(OpTable &table) {
    HOST_OP(table, vm_ascii_to_ucs2, ascii_to_ucs2);
}

} // namespace host
