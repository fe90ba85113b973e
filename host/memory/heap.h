// The launcher's heap: vm_malloc and vm_free with counts of calls, live and peak bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

class Heap {
  public:
    Heap() = default;
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;

    void *allocate(uint32_t size);
    // Frees a block from allocate; null is ignored.
    void release(void *block);

    uint64_t allocations() const { return allocations_; }
    uint64_t frees() const { return frees_; }
    uint64_t live_bytes() const { return live_; }
    uint64_t peak_bytes() const { return peak_; }
    uint64_t live_blocks() const { return allocations_ - frees_; }

  private:
    uint64_t allocations_ = 0;
    uint64_t frees_ = 0;
    uint64_t live_ = 0;
    uint64_t peak_ = 0;
};

} // namespace host
