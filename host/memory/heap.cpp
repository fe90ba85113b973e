#include "memory/heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {
// Each block starts with its size, padded so the launcher's part stays aligned.
constexpr size_t kHeader = alignof(std::max_align_t);
} // namespace

void *Heap::allocate(uint32_t size) {
    auto *block = static_cast<unsigned char *>(std::malloc(kHeader + size));
    if (block == nullptr) {
        return nullptr;
    }
    uint64_t recorded = size;
    std::memcpy(block, &recorded, sizeof recorded);
    ++allocations_;
    live_ += size;
    peak_ = std::max(peak_, live_);
    return block + kHeader;
}

void Heap::release(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    unsigned char *block = static_cast<unsigned char *>(pointer) - kHeader;
    uint64_t size = 0;
    std::memcpy(&size, block, sizeof size);
    ++frees_;
    live_ -= size;
    std::free(block);
}

} // namespace host
