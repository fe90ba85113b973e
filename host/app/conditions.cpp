#include "app/conditions.h"

#include <algorithm>

#include "device/profile.h"
#include "fs/drive_usage.h"
#include "fs/file_table.h"
#include "log/trace.h"

namespace host {

bool PhoneConditions::is_on(Condition condition) const {
    switch (condition) {
    case Condition::Card: // a phone without a card drive has no card to put in
        return profile_.card_present && !profile_.drive_e.empty();
    case Condition::Sim:
        return profile_.sim_present;
    case Condition::Network:
        return network_.is_up();
    case Condition::Space:
        return room_before_low_.has_value();
    }
    return false;
}

void PhoneConditions::set(Condition condition, bool on) {
    const bool changes =
        is_on(condition) != on && (condition != Condition::Card || !profile_.drive_e.empty());
    trace_.emit(TraceEvent("condition")
                    .add("name", condition_name(condition))
                    .add("state", condition_state_name(condition, on))
                    .add("changed", changes));
    if (!changes) {
        return;
    }
    switch (condition) {
    case Condition::Card:
        profile_.card_present = on;
        if (!on) {
            files_.lose_card_files(); // as on a phone: a file open on the card is gone
        }
        break;
    case Condition::Sim:
        profile_.sim_present = on;
        break;
    case Condition::Network:
        network_.set_up(on);
        break;
    case Condition::Space:
        set_space_low(on);
        break;
    }
}

// Low, each drive takes kLowFreeSpaceBytes more from now on (less when it had less room) and
// says so as its free space; the room it had comes back with the space.
void PhoneConditions::set_space_low(bool low) {
    Profile &profile = profile_;
    if (!low) {
        profile.storage_free_c = room_before_low_->free_c;
        profile.storage_free_e = room_before_low_->free_e;
        profile.storage_size_c = room_before_low_->size_c;
        profile.storage_size_e = room_before_low_->size_e;
        room_before_low_.reset();
        return;
    }
    room_before_low_ = Room{profile.storage_free_c, profile.storage_free_e, profile.storage_size_c,
                            profile.storage_size_e};
    auto limit = [](const std::string &folder, std::optional<int64_t> &size,
                    std::optional<int64_t> &free_bytes) {
        if (folder.empty()) {
            return;
        }
        const auto used = static_cast<int64_t>(fs::bytes_on_drive(folder));
        int64_t room = static_cast<int64_t>(kLowFreeSpaceBytes);
        if (size) {
            room = std::min(room, std::max<int64_t>(0, *size - used));
        }
        if (free_bytes) {
            room = std::min(room, *free_bytes);
        }
        size = used + room;
        free_bytes.reset(); // the drive's free space is then what its size leaves
    };
    limit(profile.drive_c, profile.storage_size_c, profile.storage_free_c);
    limit(profile.drive_e, profile.storage_size_e, profile.storage_free_e);
}

} // namespace host
