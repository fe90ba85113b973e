// Bytes of a secret (a password, a secret key) in guarded memory that is wiped when freed.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <utility>

#include "tool_error.h"

namespace smtool {

class SecretBuffer {
  public:
    explicit SecretBuffer(size_t capacity)
        : data_(static_cast<unsigned char *>(sodium_malloc(capacity == 0 ? 1 : capacity))),
          capacity_(capacity), size_(capacity) {
        if (data_ == nullptr) {
            throw ToolError("out of memory for a secret");
        }
    }
    SecretBuffer(SecretBuffer &&other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(other.capacity_),
          size_(other.size_) {}
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;
    SecretBuffer &operator=(SecretBuffer &&) = delete;
    ~SecretBuffer() { sodium_free(data_); }

    unsigned char *data() { return data_; }
    const unsigned char *data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Sets how many of the bytes are in use, at most the capacity.
    void set_size(size_t size) { size_ = size <= capacity_ ? size : capacity_; }

  private:
    unsigned char *data_;
    size_t capacity_;
    size_t size_;
};

} // namespace smtool
