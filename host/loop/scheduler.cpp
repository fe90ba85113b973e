/*
 * Pending work lives in two places: one-shot tasks in a tree ordered by key, and periodic timers
 * in an unsorted vector that is scanned. Both take their keys, a deadline and then a sequence
 * number, from one counter, so a task and a timer due at the same millisecond run in the order
 * they were keyed. run_until takes the smaller key of the two again and again and moves now_
 * forward to it. Scheduling, arming and deleting report through changed() when the earliest
 * deadline may have moved.
 */
#include "loop/scheduler.h"

#include <algorithm>

namespace host {

namespace {

// Spare nodes kept at most: more than a run has tasks waiting at one time.
constexpr size_t kSpareNodesMax = 32;

} // namespace

void Scheduler::recycle(TaskNode node) {
    node.mapped() = nullptr; // what the task held goes now, not at the node's next use
    if (spare_tasks_.size() < kSpareNodesMax) {
        spare_tasks_.push_back(std::move(node));
    }
}

Scheduler::Timer *Scheduler::earliest_timer() {
    Timer *first = nullptr;
    for (Timer &timer : timers_) {
        if (first == nullptr || timer.next < first->next) {
            first = &timer;
        }
    }
    return first;
}

bool Scheduler::is_earliest(const Key &key, const Timer *skip) const {
    if (!tasks_.empty() && tasks_.begin()->first < key) {
        return false;
    }
    for (const Timer &timer : timers_) {
        if (&timer != skip && timer.next < key) {
            return false;
        }
    }
    return true;
}

void Scheduler::at(uint64_t when, Task task) {
    // A time already past is lifted to now_: at(200) while now_ is 500 is keyed at 500, behind
    // what was keyed there before.
    Key key = next_key(when);
    std::map<Key, Task>::iterator it;
    if (spare_tasks_.empty()) {
        it = tasks_.emplace(key, std::move(task)).first;
    } else {
        TaskNode node = std::move(spare_tasks_.back());
        spare_tasks_.pop_back();
        // A node outside the tree may have its key rewritten. Its sequence number is new, so the
        // insert finds no equal key.
        node.key() = key;
        node.mapped() = std::move(task);
        it = tasks_.insert(std::move(node)).position;
    }
    if (it == tasks_.begin() && is_earliest(key, nullptr)) {
        changed(); // the earliest deadline moved; a later event changes nothing to wait for
    }
}

void Scheduler::arm(Timer &timer, uint64_t when) {
    timer.next = next_key(when);
    if (is_earliest(timer.next, &timer)) {
        changed();
    }
}

int32_t Scheduler::create_timer(uint32_t period_ms, vm_timer_cb callback) {
    int32_t id = next_timer_id_++;
    timers_.push_back(Timer{id, period_ms, callback, Key{}});
    // A period of 0 counts as 1 ms; otherwise the timer would be due again at the same time and
    // run_until could not get past it.
    arm(timers_.back(), now_ + std::max<uint32_t>(period_ms, 1));
    return id;
}

bool Scheduler::delete_timer(int32_t id) {
    auto timer = std::find_if(timers_.begin(), timers_.end(),
                              [id](const Timer &entry) { return entry.id == id; });
    if (timer == timers_.end()) {
        return false;
    }
    // Asked before the removal, because afterwards this place holds another timer or none.
    const bool first = is_earliest(timer->next, &*timer);
    *timer = timers_.back(); // the last one takes its place
    timers_.pop_back();
    if (first) {
        changed();
    }
    return true;
}

std::optional<uint64_t> Scheduler::next_deadline() const {
    std::optional<Key> first;
    if (!tasks_.empty()) {
        first = tasks_.begin()->first;
    }
    for (const Timer &timer : timers_) {
        if (!first || timer.next < *first) {
            first = timer.next;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    return std::get<0>(*first);
}

void Scheduler::run_until(uint64_t until) {
    bool was_running = running_;
    running_ = true;
    while (!stopped_) {
        Timer *timer = earliest_timer();
        if (timer != nullptr && (tasks_.empty() || timer->next < tasks_.begin()->first)) {
            if (std::get<0>(timer->next) > until) {
                break;
            }
            now_ = std::max(now_, std::get<0>(timer->next));
            // Copied out first: the callback may create or delete timers, which moves the vector's
            // elements under the pointer.
            const int32_t id = timer->id;
            const vm_timer_cb callback = timer->callback;
            // Re-armed before the callback runs, so the callback may delete it.
            arm(*timer, now_ + std::max<uint32_t>(timer->period_ms, 1));
            if (invoker_) {
                invoker_(callback, id);
            } else if (callback != nullptr) {
                callback(id);
            }
            continue;
        }
        if (tasks_.empty() || std::get<0>(tasks_.begin()->first) > until) {
            break;
        }
        auto node = tasks_.extract(tasks_.begin());
        now_ = std::max(now_, std::get<0>(node.key()));
        node.mapped()();
        recycle(std::move(node));
    }
    // Put back rather than cleared, so a nested call leaves the outer one marked as running.
    running_ = was_running;
    // With the last event at 80 and until at 100, now_ ends at 100; after a stop it stays at the
    // event that stopped the run.
    if (!stopped_) {
        now_ = std::max(now_, until);
    }
}

} // namespace host
