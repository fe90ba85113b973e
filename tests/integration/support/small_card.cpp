/*
 * Gives a test folder little space in one of two ways: the constructor mounts a tmpfs over it, or
 * args() passes the size on to launcher-sim as a setting.
 */
#include "support/small_card.h"

#include <sys/mount.h>

namespace itest {

SmallCard::SmallCard(Kind kind, const std::string &folder, uint64_t size)
    : kind_(kind), folder_(folder), size_(size) {
    if (kind_ == Kind::tmpfs) {
        std::string options = "size=" + std::to_string(size_) + ",mode=0755";
        mounted_ =
            ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
}

SmallCard::~SmallCard() {
    // After a failed mount there is nothing of ours to detach.
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

std::vector<std::string> SmallCard::args() const {
    if (kind_ == Kind::tmpfs) {
        return {};
    }
    return {"--set", "storage.size_e=" + std::to_string(size_)};
}

} // namespace itest
