// The version field of a module's trusted comment, as the launcher and smtool read it.
#include "module_check/module_version.h"

#include <gtest/gtest.h>

#include <string>

namespace module_version_test {

// Checks the version parser against a table of comments, each with the result and the number it
// must give. The first test runs every row and requires the number to be 0 unless a version was
// found, so a caller never sees a leftover value. The second test covers what a table of whole
// strings can't: a length that ends before the text does, and a null comment.
struct VersionCase {
    std::string comment;
    ModuleVersionResult result;
    uint32_t version;
};

// Fields are split at spaces and tabs. The largest version is 2147483647, and one more is
// malformed; 4294967296 is 2^32 and would wrap to 0 in 32 bits. Digits only, with no leading zero
// except for "0" itself. A second version field spoils the comment even when both agree, so no
// order of preference is needed.
const VersionCase VERSION_CASES[] = {
    {"", MODULE_VERSION_NONE, 0},
    {"store 1.4", MODULE_VERSION_NONE, 0},
    {"version=12 store 1.4", MODULE_VERSION_FOUND, 12},
    {"store 1.4 version=12", MODULE_VERSION_FOUND, 12},
    {"  store\tversion=7\t", MODULE_VERSION_FOUND, 7},
    {"timestamp:1700000000\tfile:store.vsm\thashed version=3", MODULE_VERSION_FOUND, 3},
    {"version=0", MODULE_VERSION_FOUND, 0},
    {"version=2147483647", MODULE_VERSION_FOUND, 2147483647u},
    // Only a whole field that starts with the name counts.
    {"Version=12 subversion=3 version versions=4 file:version=5", MODULE_VERSION_NONE, 0},
    {"version=2147483648", MODULE_VERSION_MALFORMED, 0},
    {"version=4294967296", MODULE_VERSION_MALFORMED, 0},
    {"version=99999999999999999999", MODULE_VERSION_MALFORMED, 0},
    {"version=", MODULE_VERSION_MALFORMED, 0},
    {"store version= 12", MODULE_VERSION_MALFORMED, 0},
    {"version=012", MODULE_VERSION_MALFORMED, 0},
    {"version=00", MODULE_VERSION_MALFORMED, 0},
    {"version=+12", MODULE_VERSION_MALFORMED, 0},
    {"version=-1", MODULE_VERSION_MALFORMED, 0},
    {"version=0x10", MODULE_VERSION_MALFORMED, 0},
    {"version=12a", MODULE_VERSION_MALFORMED, 0},
    {"version=1.4", MODULE_VERSION_MALFORMED, 0},
    {"version==12", MODULE_VERSION_MALFORMED, 0},
    {"version=12 version=12", MODULE_VERSION_MALFORMED, 0},
    {"version=12 store version=13", MODULE_VERSION_MALFORMED, 0},
    {"version=12 version=x", MODULE_VERSION_MALFORMED, 0},
};

TEST(ModuleVersion, ReadsTheFieldFromTheComment) {
    for (const VersionCase &c : VERSION_CASES) {
        // Starts at a value no row expects, so the parser has to write the 0 itself when it finds
        // nothing.
        uint32_t version = 99;
        EXPECT_EQ(module_version_parse(c.comment.data(), static_cast<uint32_t>(c.comment.size()),
                                       &version),
                  c.result)
            << "'" << c.comment << "'";
        EXPECT_EQ(version, c.version) << "'" << c.comment << "'";
    }
}

TEST(ModuleVersion, ReadsOnlyTheGivenBytes) {
    // The field's digits end where the length ends, whatever follows in memory.
    const char comment[] = "store version=12345";
    uint32_t version = 0;
    // The array has 20 bytes with its closing zero, so 17 are passed and the text ends at
    // "version=123".
    EXPECT_EQ(module_version_parse(comment, sizeof comment - 3, &version), MODULE_VERSION_FOUND);
    EXPECT_EQ(version, 123u);
    // An empty comment may be null. The output still holds 123 from the call before and must be
    // set back to 0.
    EXPECT_EQ(module_version_parse(nullptr, 0, &version), MODULE_VERSION_NONE);
    EXPECT_EQ(version, 0u);
}

} // namespace module_version_test
