// The phone's surroundings during a run: the memory card and the SIM in or out, the network
// up or down, the drives' free space low or as it was. Each change is traced ("condition")
// and reaches the services that follow it: the card and the SIM are the profile's, read by
// the file and device operations at every call; the network is the TCP service's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/phone_input.h"

namespace host {

struct Profile;
class Trace;

namespace fs {
class FileTable;
}

// The network's switch, which the TCP service holds (net/tcp_service.h): whether the network
// is up, and the change of it.
struct NetworkSwitch {
    std::function<bool()> is_up;
    std::function<void(bool up)> set_up;
};

class PhoneConditions {
  public:
    // What each drive has left while the space is low: less than a download needs.
    static constexpr uint64_t kLowFreeSpaceBytes = 100 * 1024;

    // The card, the SIM and the space change profile; a card taken out loses the files open
    // on it.
    PhoneConditions(Profile &profile, Trace &trace, fs::FileTable &files, NetworkSwitch network)
        : profile_(profile), trace_(trace), files_(files), network_(std::move(network)) {}
    PhoneConditions(const PhoneConditions &) = delete;
    PhoneConditions &operator=(const PhoneConditions &) = delete;

    // The condition now: the card or the SIM in, the network up, the space low. A phone
    // without a card drive (no --drive E) has no card in, whatever is set.
    bool is_on(Condition condition) const;
    // Changes it now. Setting the state it has, or a card without a card drive, is traced
    // and changes nothing.
    void set(Condition condition, bool on);

  private:
    // The drives' room as the profile had it before the space went low.
    struct Room {
        std::optional<int64_t> free_c;
        std::optional<int64_t> free_e;
        std::optional<int64_t> size_c;
        std::optional<int64_t> size_e;
    };
    void set_space_low(bool low);

    Profile &profile_;
    Trace &trace_;
    fs::FileTable &files_;
    NetworkSwitch network_;
    std::optional<Room> room_before_low_; // set while the space is low
};

} // namespace host
