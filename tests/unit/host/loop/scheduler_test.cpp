// Virtual time: ordering of timers and tasks, periodic timers, deletion from a callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loop/scheduler.h"

namespace scheduler_test {

std::vector<std::string> g_order;
host::Scheduler *g_scheduler = nullptr;

TEST(Scheduler, EqualDeadlinesRunInTheOrderTheyWereScheduled) {
    host::Scheduler s;
    g_order.clear();
    s.at(10, [] { g_order.push_back("a"); });
    s.at(5, [] { g_order.push_back("b"); });
    s.at(10, [] { g_order.push_back("c"); });
    s.post([] { g_order.push_back("now"); });
    s.run_until(9);
    EXPECT_EQ(g_order, (std::vector<std::string>{"now", "b"}));
    EXPECT_EQ(s.now(), 9u);
    s.run_until(10);
    EXPECT_EQ(g_order, (std::vector<std::string>{"now", "b", "a", "c"}));
}

TEST(Scheduler, PeriodicTimersFireUntilDeletedEvenFromTheirOwnCallback) {
    host::Scheduler s;
    g_scheduler = &s;
    g_order.clear();
    int32_t a = s.create_timer(100, [](int32_t id) {
        g_order.push_back("a@" + std::to_string(g_scheduler->now()));
        if (g_scheduler->now() == 300) {
            g_scheduler->delete_timer(id);
        }
    });
    int32_t b = s.create_timer(
        250, [](int32_t) { g_order.push_back("b@" + std::to_string(g_scheduler->now())); });
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    s.run_until(600);
    EXPECT_EQ(g_order, (std::vector<std::string>{"a@100", "a@200", "b@250", "a@300", "b@500"}));
    EXPECT_EQ(s.live_timers(), 1u);
    EXPECT_TRUE(s.delete_timer(b));
    EXPECT_FALSE(s.delete_timer(b));
    EXPECT_FALSE(s.next_deadline().has_value());
}

// Timers and tasks share one order: by deadline, then by when each was scheduled or armed.
TEST(Scheduler, TimersAndTasksDueAtOneTimeRunInTheOrderTheyWereArmed) {
    host::Scheduler s;
    g_scheduler = &s;
    g_order.clear();
    s.at(100, [] { g_order.push_back("task1"); });
    int32_t t = s.create_timer(
        100, [](int32_t) { g_order.push_back("timer@" + std::to_string(g_scheduler->now())); });
    s.at(100, [] { g_order.push_back("task2"); });
    s.at(200, [] { g_order.push_back("task3"); }); // scheduled before the timer's second firing
    s.run_until(200);
    EXPECT_EQ(g_order,
              (std::vector<std::string>{"task1", "timer@100", "task2", "task3", "timer@200"}));
    EXPECT_TRUE(s.delete_timer(t));
}

// The live driver hears of a change only when the earliest deadline moves.
TEST(Scheduler, ChangeIsToldWhenTheEarliestDeadlineMoves) {
    host::Scheduler s;
    int changes = 0;
    s.set_on_change([&changes] { ++changes; });
    int32_t slow = s.create_timer(100, nullptr);
    EXPECT_EQ(changes, 1); // the first event
    s.at(200, [] {});
    EXPECT_EQ(changes, 1); // later than the timer
    s.at(50, [] {});
    EXPECT_EQ(changes, 2);
    int32_t fast = s.create_timer(10, nullptr);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(s.delete_timer(fast)); // the earliest goes
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(s.delete_timer(slow)); // the task at 50 stays first
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(s.next_deadline(), 50u);
}

TEST(Scheduler, StopEndsTheRunAtOnce) {
    host::Scheduler s;
    g_scheduler = &s;
    g_order.clear();
    s.at(1, [] {
        g_order.push_back("stop");
        g_scheduler->stop();
    });
    s.at(1, [] { g_order.push_back("never"); });
    s.run_until(100);
    EXPECT_EQ(g_order, std::vector<std::string>{"stop"});
    EXPECT_TRUE(s.stopped());
}

TEST(Scheduler, WithAClockAPostedTaskRunsAtTheTimeItCameAndItsTimersCountFromThere) {
    host::Scheduler s;
    g_scheduler = &s;
    g_order.clear();
    uint64_t wall = 0;
    s.set_clock([&wall] { return wall; });
    s.run_until(100); // the last dispatch
    wall = 9000;      // a socket reports long after it
    s.post([] {
        g_order.push_back("task@" + std::to_string(g_scheduler->now()));
        g_scheduler->create_timer(10000, [](int32_t id) {
            g_order.push_back("timer@" + std::to_string(g_scheduler->now()));
            g_scheduler->delete_timer(id);
            g_scheduler->post(
                [] { g_order.push_back("posted@" + std::to_string(g_scheduler->now())); });
        });
    });
    s.run_until(9000);
    s.run_until(18999);
    EXPECT_EQ(g_order, std::vector<std::string>{"task@9000"});
    wall = 19500; // the dispatch runs late; what the timer posts keeps the timer's time
    s.run_until(19500);
    EXPECT_EQ(g_order, (std::vector<std::string>{"task@9000", "timer@19000", "posted@19000"}));
    s.post([] { g_order.push_back("outside@" + std::to_string(g_scheduler->now())); });
    s.run_until(19500);
    EXPECT_EQ(g_order.back(), "outside@19500");
}

} // namespace scheduler_test
