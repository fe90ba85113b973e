// The configuration reader: the tag lookup, value conversions and the keys load_config reads.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"

namespace launcher_config_test {

using Lines = std::vector<std::string>;

// Tests either go through load_config and read g_launcher_config and its getters, or call the
// lookup and the converters directly. The log and the count of live heap blocks serve as evidence
// of what was read and what was freed.
class Config : public ::testing::Test {
  protected:
    Config() : host(folders.profile()) { host.start(); }

    // Makes text the "cfg" resource for the next load_config.
    void use_cfg(const std::string &text) {
        test::DriveFolders::write(folders.res / "cfg", text);
        host.rt().res_dir = folders.res;
    }
    // cfg_lookup over exactly the bytes of text; a closing tag for key follows them in memory,
    // so a lookup that reads past the size gives a different answer.
    std::optional<std::string> lookup(const std::string &text, const char *key) {
        // For "<a>1" the memory reads "<a>1TAIL</a>", so a lookup that ignored the size would
        // return "1TAIL" where "1" is right.
        std::string memory = text + "TAIL</" + key + ">";
        char *value = cfg_lookup(memory.data(), static_cast<int32_t>(text.size()), key);
        // Null means that the key is absent. It stays apart from an empty value, which comes back
        // as an allocated empty string.
        if (value == nullptr) {
            return std::nullopt;
        }
        // The value belongs to the caller, so it is copied before the block is released.
        std::string copy = value;
        vm_free(value);
        return copy;
    }

    // Must stay ahead of host, whose constructor needs the profile made from these folders.
    test::DriveFolders folders;
    test::TestHost host;
};

TEST_F(Config, ShippedTextYieldsEveryValue) {
    load_config();
    const LauncherConfig &cfg = g_launcher_config;
    ASSERT_NE(cfg.url, nullptr);
    EXPECT_STREQ(get_url(), "http://localhost/vesk/ASInit?Building=target_zun");
    EXPECT_STREQ(get_build_name(), "target_zun");
    // "target_zun" has 10 characters. The build name has no block of its own, so it is valid only
    // as long as url is.
    EXPECT_EQ(get_build_name(), cfg.url + std::strlen(cfg.url) - 10); // a position in url
    EXPECT_EQ(cfg.fcolor, 16777215);
    EXPECT_EQ(cfg.bcolor, 3901618);
    EXPECT_EQ(get_color(1), 0xFFFF);
    // 3901618 is 0x3B88B2. Red 0x3B >> 3 is 7, green 0x88 >> 2 is 34 and blue 0xB2 >> 3 is 22,
    // which packs to 0x3800 + 0x0440 + 0x0016 = 0x3C56.
    EXPECT_EQ(get_color(2), 0x3C56);
    // Only 1 and 2 select a colour; the numbers on either side give 0 and not a neighbouring
    // field.
    EXPECT_EQ(get_color(0), 0);
    EXPECT_EQ(get_color(3), 0);
    EXPECT_EQ(get_tcard(), 0);
    EXPECT_EQ(get_unify_res(), 0);
    EXPECT_EQ(get_warn_h(), 72);
    EXPECT_EQ(get_run_3th(), 1);
    EXPECT_EQ(get_force_quit(), 0);
    EXPECT_EQ(cfg.banner, nullptr);
    EXPECT_EQ(cfg.blogo, 0);

    // The log fixes the order in which the keys are read. A "cfg sym" line with no "cfg data"
    // after it is a key the text does not have, so its default stands; tcard is present and says
    // false.
    EXPECT_EQ(
        host.messages(),
        Lines({"cfg sym[url]", "cfg data[http://localhost/vesk/ASInit?Building=target_zun]",
               "cfg sym[unify res]", "cfg sym[warn h]", "cfg sym[fcolor]", "cfg data[16777215]",
               "cfg sym[bcolor]", "cfg data[3901618]", "cfg sym[tcard]", "cfg data[false]",
               "cfg sym[run 3th]", "cfg sym[force quit]", "cfg sym[banner]", "cfg sym[blogo]"}));
    // Only the url stays on the heap: the resource and every other value were freed.
    EXPECT_EQ(host.rt().heap.live_blocks(), 1u);
}

TEST_F(Config, LookupCases) {
    struct Case {
        const char *text;
        const char *key;
        std::optional<std::string> value;
    };
    // The tag is matched with its brackets, so "<ab>" does not answer for "a". The closing tag is
    // searched from the start of the text: when it is found ahead of the opening one it cannot
    // bound the value, which then runs to the end.
    const Case cases[] = {
        {"<a>1</a>", "a", "1"},
        {"x\r\n<a> two words \r\n</a>\r\n", "a", " two words \r\n"}, // no trimming
        {"<a>first</a><a>second</a>", "a", "first"},                 // the first element counts
        {"</a>x<a>value", "a", "value"},              // closing tag first: runs to the end
        {"</a><a>value</a>", "a", "value</a>"},       // searched from the start, found before
        {"<a>no closing tag", "a", "no closing tag"}, // runs to the end of the text
        {"<banner></banner>", "banner", ""},          // empty, not absent
        {"<URL>x</URL>", "url", std::nullopt},        // case matters
        {"<unify res>true</unify res>", "unify res", "true"},
        {"<ab>1</ab>", "a", std::nullopt},
        {"", "a", std::nullopt},
        {"<a", "a", std::nullopt}, // an opening tag cut by the end of the text
        {"<a>", "a", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lookup(c.text, c.key), c.value) << "text: " << c.text;
    }
}

TEST_F(Config, LookupLogsTheKeyAndTheValueFound) {
    EXPECT_EQ(lookup("<k>v</k>", "k"), "v");
    EXPECT_EQ(lookup("<k>v</k>", "absent"), std::nullopt);
    // A key that is not found leaves its "cfg sym" line alone, with no data line.
    EXPECT_EQ(host.messages(), Lines({"cfg sym[k]", "cfg data[v]", "cfg sym[absent]"}));
    EXPECT_EQ(host.rt().heap.live_blocks(), 0u);
}

TEST_F(Config, AValueWithALineEndStaysOneLogLine) {
    EXPECT_EQ(lookup("<url>http://h/x\r\n2026-01-01\t2\tforged</url>", "url"),
              "http://h/x\r\n2026-01-01\t2\tforged");
    // Only the logged form is escaped; the value returned above keeps its line end and tabs.
    // Unescaped, the part after the line end would look like a level 2 record.
    EXPECT_EQ(host.messages().back(), "cfg data[http://h/x\\x0d\\x0a2026-01-01\\x092\\x09forged]");
    for (const std::string &line : host.raw_log()) {
        // The one line end is the record's own.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
}

TEST_F(Config, KeysLongerThanTheTagBuffersHaveNoValue) {
    // The closing tag adds three characters and a terminator: a key of 16 needs 20 bytes, a key of
    // 17 needs 21.
    const std::string fits(16, 'k');
    const std::string too_long(17, 'k');
    EXPECT_EQ(lookup("<" + fits + ">v</" + fits + ">", fits.c_str()), "v");
    // "</kkk...k>" would be cut to "</kkk...k" and still match: the key is refused instead.
    EXPECT_EQ(lookup("<" + too_long + ">v</" + too_long + ">", too_long.c_str()), std::nullopt);
    // With no closing tag the value would run to the end and give "v", since the opening tag is
    // one character shorter. The key has to be refused before either tag is searched.
    EXPECT_EQ(lookup("<" + too_long + ">v", too_long.c_str()), std::nullopt);
}

TEST_F(Config, BooleansAreTrueInAnyCaseAndNothingElse) {
    struct Case {
        const char *text;
        int32_t value;
        const char *lowered;
    };
    const Case cases[] = {
        {"true", 1, "true"},   {"TRUE", 1, "true"}, {"True", 1, "true"},
        {"1", 0, "1"},         {"yes", 0, "yes"},   {" true", 0, " true"},
        {"true ", 0, "true "}, {"", 0, ""},         {"False", 0, "false"},
    };
    for (const Case &c : cases) {
        char buffer[16] = {};
        // parse_bool lowers the text in place, so it needs a writable copy; a string literal must
        // not be modified.
        std::strcpy(buffer, c.text);
        EXPECT_EQ(parse_bool(buffer), c.value) << c.text;
        EXPECT_STREQ(buffer, c.lowered);
    }
    EXPECT_EQ(parse_bool(nullptr), 0);
}

TEST_F(Config, ColoursBecomeRgb565) {
    struct Case {
        int32_t rgb;
        int32_t rgb565;
    };
    // Each channel loses its low bits: red and blue keep 5, green keeps 6. In 0x070307 all set
    // bits are among those dropped (7 >> 3, 3 >> 2, 7 >> 3), so the result is 0.
    const Case cases[] = {
        {0xFFFFFF, 0xFFFF}, {0x3B88B2, 0x3C56}, {0, 0},
        {0xF80000, 0xF800}, {0x07FFFF, 0x07FF}, {0x00FC00, 0x07E0},
        {0x0000F8, 0x001F}, {0x070307, 0},      {0x7F000000, 0},
        {-1, 0xFFFF}, // bits above 23 are ignored
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rgb_to_565(c.rgb), c.rgb565) << std::hex << c.rgb;
    }
}

TEST_F(Config, EveryKeyIsReadAndConverted) {
    use_cfg("<url>http://h/p?Building=abc&x=Building=2</url>\r\n"
            "<unify res>True</unify res><warn h>50</warn h>"
            "<fcolor>255</fcolor><bcolor>16711680</bcolor><tcard>TRUE</tcard>"
            "<run 3th>7</run 3th><force quit>true</force quit>"
            "<banner></banner><blogo>tRuE</blogo>");
    load_config();
    const LauncherConfig &cfg = g_launcher_config;
    EXPECT_STREQ(get_url(), "http://h/p?Building=abc&x=Building=2");
    EXPECT_STREQ(get_build_name(), "abc&x=Building=2"); // after the first marker
    EXPECT_EQ(get_unify_res(), 1);
    EXPECT_EQ(get_warn_h(), 50);
    EXPECT_EQ(cfg.fcolor, 255);
    // 255 sets only the lowest byte, which is blue: 31 in the low five bits. 16711680 is 0xFF0000,
    // pure red, and gives 0xF800.
    EXPECT_EQ(get_color(1), 0x001F);
    EXPECT_EQ(cfg.bcolor, 16711680);
    EXPECT_EQ(get_color(2), 0xF800);
    EXPECT_EQ(get_tcard(), 1);
    // Read as a number, not as a boolean, so 7 comes through unchanged.
    EXPECT_EQ(get_run_3th(), 7);
    EXPECT_EQ(get_force_quit(), 1);
    ASSERT_NE(cfg.banner, nullptr);
    // An empty element gives an empty string, while an absent one leaves the pointer null.
    EXPECT_STREQ(cfg.banner, "");
    EXPECT_EQ(cfg.blogo, 1);
}

TEST_F(Config, AbsentKeysKeepTheirDefaults) {
    // The text is readable but holds none of the keys load_config asks for.
    use_cfg("<exit>true</exit>\r\n");
    load_config();
    const LauncherConfig &cfg = g_launcher_config;
    EXPECT_EQ(get_url(), nullptr);
    EXPECT_EQ(get_build_name(), nullptr);
    EXPECT_EQ(cfg.fcolor, 0);
    EXPECT_EQ(cfg.bcolor, 0);
    EXPECT_EQ(get_color(1), 0);
    EXPECT_EQ(get_color(2), 0);
    // These two defaults are not zero, so an absent key must leave the field alone and not store a
    // converted 0.
    EXPECT_EQ(get_warn_h(), 72);
    EXPECT_EQ(get_run_3th(), 1);
    EXPECT_EQ(cfg.banner, nullptr);
    EXPECT_EQ(host.rt().heap.live_blocks(), 0u);
}

TEST_F(Config, UrlWithoutMarkerHasAnEmptyBuildName) {
    use_cfg("<url>http://h/p</url>");
    load_config();
    ASSERT_NE(get_url(), nullptr);
    ASSERT_NE(get_build_name(), nullptr);
    EXPECT_STREQ(get_build_name(), "");
    // The name points at the terminator of url. Null is kept for the case without any url.
    EXPECT_EQ(get_build_name(), get_url() + std::strlen(get_url()));
}

TEST_F(Config, MissingResourceKeepsEveryDefaultAndSaysSoOnce) {
    HOST_OP(host.ops(), vm_load_resource, [](const char *, int32_t *size) -> uint8_t * {
        *size = 0;
        return nullptr;
    });
    // Without this an address looked up earlier could be called in place of the replacement.
    vm_platform_forget_ops();
    load_config();
    EXPECT_EQ(get_url(), nullptr);
    EXPECT_EQ(get_warn_h(), 72);
    EXPECT_EQ(get_run_3th(), 1);
    EXPECT_EQ(get_unify_res(), 0);
    // No "cfg sym" line appears: without the resource no key is looked up.
    EXPECT_EQ(host.messages(), Lines({"fails to load cfg, defaults kept"}));
    ASSERT_EQ(host.raw_log().size(), 1u);
    // The level stands between tabs; 2 marks a failure.
    EXPECT_NE(host.raw_log()[0].find("\t2\t"), std::string::npos) << host.raw_log()[0];
}

TEST_F(Config, ExhaustedHeapGivesNoValues) {
    // The configuration text is still found, but no value can be copied out of it. A failed copy
    // counts as an absent key, so the defaults stay.
    HOST_OP(host.ops(), vm_malloc, [](uint32_t) -> void * { return nullptr; });
    vm_platform_forget_ops();
    load_config();
    EXPECT_EQ(get_url(), nullptr);
    EXPECT_EQ(get_build_name(), nullptr);
    EXPECT_EQ(g_launcher_config.fcolor, 0);
    EXPECT_EQ(get_warn_h(), 72);
    // Every key is asked for, and no value is logged.
    EXPECT_EQ(host.messages().size(), 10u);
}

} // namespace launcher_config_test
