// The live loop's set-up: a loop that cannot be made is none, and says which step failed and
// which limit of the process it points to.
#include "loop/live_loop.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace live_loop_test {

TEST(LiveLoop, WithoutADescriptorLeftThereIsNoLoopAndItSaysWhy) {
    // The descriptor the next open would take is at the limit: every open fails with EMFILE.
    const int next = ::dup(STDIN_FILENO);
    ASSERT_GE(next, 0);
    ::close(next);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(next);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    host::Scheduler scheduler;
    std::string error;
    std::unique_ptr<host::LiveLoop> loop = host::LiveLoop::open(scheduler, 1, &error);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(loop, nullptr);
    EXPECT_EQ(error, "cannot start the event loop: too many open files; ulimit -n allows " +
                         std::to_string(next));
}

} // namespace live_loop_test
