#include <gtest/gtest.h>

#include <cstring>

#include "common/dup_string.h"
#include "platform/vm_platform.h"
#include "support/test_host.h"

namespace dup_string_test {

TEST(DupString, CopiesTextsAndByteRunsOntoTheHeap) {
    test::TestHost host;
    host.start();
    EXPECT_EQ(dup_string(nullptr), nullptr);
    EXPECT_EQ(dup_bytes(nullptr, 3), nullptr);

    char *copy = dup_string("url value");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "url value");
    EXPECT_EQ(host.rt().heap.live_bytes(), 10u); // length + 1
    vm_free(copy);

    char *part = dup_bytes("abc</x>", 3); // not terminated where it stops
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "abc");
    vm_free(part);
    // Zero also shows that the calls with null left nothing allocated.
    EXPECT_EQ(host.rt().heap.live_bytes(), 0u);
}

TEST(DupString, ExhaustedHeapGivesNull) {
    test::TestHost host;
    // Replaced before the host starts; both functions must pass the null on, not write through it.
    HOST_OP(host.ops(), vm_malloc, [](uint32_t) -> void * { return nullptr; });
    host.start();
    EXPECT_EQ(dup_string("x"), nullptr);
    EXPECT_EQ(dup_bytes("xy", 2), nullptr);
}

} // namespace dup_string_test
