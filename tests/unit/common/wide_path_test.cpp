#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/wide_path.h"
#include "support/test_host.h"

namespace wide_path_test {

std::vector<vm_wchar> units(const vm_wchar *text, size_t count) {
    return std::vector<vm_wchar>(text, text + count);
}

// The whole buffer is cleared, not only what the conversion writes, and the conversion gets
// the limit, not the buffer's size.
TEST(WidePath, ClearsTheWholeBufferAndConvertsWithinTheLimit) {
    test::TestHost host;
    host.start();
    struct Case {
        uint32_t limit;
        const char *narrow;
        std::vector<vm_wchar> expected;
    };
    const Case cases[] = {
        {8, "ab", {'a', 'b', 0, 0}},
        {8, "abcdef", {'a', 'b', 'c', 0}}, // cut to 3 characters and the terminator
        {4, "abcdef", {'a', 0, 0, 0}},     // a limit short of the buffer's end
        {8, "", {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::array<vm_wchar, 4> buffer;
        buffer.fill(0xFFFF);
        wide_path_fill(buffer.data(), sizeof buffer, c.limit, c.narrow);
        EXPECT_EQ(units(buffer.data(), buffer.size()), c.expected) << c.narrow << " " << c.limit;
    }

    WidePath<8> whole("abcdef");
    EXPECT_EQ(units(whole.text, 4), (std::vector<vm_wchar>{'a', 'b', 'c', 0}));
    WidePath<8, 4> limited("abcdef");
    EXPECT_EQ(units(limited.text, 4), (std::vector<vm_wchar>{'a', 0, 0, 0}));
}

} // namespace wide_path_test
