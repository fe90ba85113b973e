#include "loop/scheduler.h"

#include <algorithm>

namespace host {

namespace {

// Spare nodes kept at most: more than a run has events or timers waiting at one time.
constexpr size_t kSpareNodesMax = 32;

} // namespace

void Scheduler::recycle(EventNode node) {
    node.mapped().task = nullptr; // what the task held goes now, not at the node's next use
    if (spare_events_.size() < kSpareNodesMax) {
        spare_events_.push_back(std::move(node));
    }
}

Scheduler::Timer *Scheduler::find_timer(int32_t id) {
    for (auto &entry : timers_) {
        if (entry.first == id) {
            return &entry.second;
        }
    }
    return nullptr;
}

Scheduler::Key Scheduler::schedule(uint64_t when, Event event) {
    Key key{std::max(when, now_), sequence_++};
    std::map<Key, Event>::iterator it;
    if (spare_events_.empty()) {
        it = events_.emplace(key, std::move(event)).first;
    } else {
        EventNode node = std::move(spare_events_.back());
        spare_events_.pop_back();
        node.key() = key;
        node.mapped() = std::move(event);
        it = events_.insert(std::move(node)).position;
    }
    if (it == events_.begin()) {
        changed(); // the earliest deadline moved; a later event changes nothing to wait for
    }
    return key;
}

void Scheduler::at(uint64_t when, Task task) {
    schedule(when, Event{std::move(task), 0});
}

void Scheduler::arm(int32_t id, uint64_t when) {
    Key key = schedule(when, Event{[this, id] {
                                       const Timer *live = find_timer(id);
                                       if (live == nullptr) {
                                           return;
                                       }
                                       Timer timer = *live;
                                       // Re-armed before the callback runs, so the callback may
                                       // delete it.
                                       arm(id, now_ + std::max<uint32_t>(timer.period_ms, 1));
                                       if (invoker_) {
                                           invoker_(timer.callback, id);
                                       } else if (timer.callback != nullptr) {
                                           timer.callback(id);
                                       }
                                   },
                                   id});
    if (Timer *timer = find_timer(id)) {
        timer->next = key;
    }
}

int32_t Scheduler::create_timer(uint32_t period_ms, vm_timer_cb callback) {
    int32_t id = next_timer_id_++;
    timers_.emplace_back(id, Timer{period_ms, callback, Key{}});
    arm(id, now_ + std::max<uint32_t>(period_ms, 1));
    return id;
}

bool Scheduler::delete_timer(int32_t id) {
    auto timer = std::find_if(timers_.begin(), timers_.end(),
                              [id](const auto &entry) { return entry.first == id; });
    if (timer == timers_.end()) {
        return false;
    }
    // A timer has one firing waiting at most (none while its own firing runs).
    auto next = events_.find(timer->second.next);
    *timer = timers_.back(); // the last one takes its place
    timers_.pop_back();
    if (next != events_.end() && next->second.timer_id == id) {
        bool first = next == events_.begin();
        recycle(events_.extract(next));
        if (first) {
            changed();
        }
    }
    return true;
}

std::optional<uint64_t> Scheduler::next_deadline() const {
    if (events_.empty()) {
        return std::nullopt;
    }
    return std::get<0>(events_.begin()->first);
}

void Scheduler::run_until(uint64_t until) {
    bool was_running = running_;
    running_ = true;
    while (!stopped_ && !events_.empty() && std::get<0>(events_.begin()->first) <= until) {
        auto node = events_.extract(events_.begin());
        now_ = std::max(now_, std::get<0>(node.key()));
        node.mapped().task();
        recycle(std::move(node));
    }
    running_ = was_running;
    if (!stopped_) {
        now_ = std::max(now_, until);
    }
}

} // namespace host
