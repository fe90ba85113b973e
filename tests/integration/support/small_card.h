// A memory card that holds only so many bytes, on a folder of the test: a tmpfs of that size
// mounted on the folder (the real thing: the kernel's own free space and ENOSPC), which needs
// the right to mount (the tests run as root), or the host's limit for the folder
// (launcher-sim's storage.size_e), which a test can use anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace itest {

class SmallCard {
  public:
    enum class Kind { tmpfs, host_limit };

    // For tmpfs, mounts a tmpfs of size bytes on folder (an empty folder that exists); what
    // was in the folder is hidden until the destructor unmounts it.
    SmallCard(Kind kind, const std::string &folder, uint64_t size);
    SmallCard(const SmallCard &) = delete;
    SmallCard &operator=(const SmallCard &) = delete;
    ~SmallCard();

    // False when the tmpfs could not be mounted (no right to mount): the test is skipped.
    bool available() const { return kind_ == Kind::host_limit || mounted_; }
    // What launcher-sim needs to see the card's size (nothing for a tmpfs).
    std::vector<std::string> args() const;

  private:
    Kind kind_;
    std::string folder_;
    uint64_t size_;
    bool mounted_ = false;
};

} // namespace itest
