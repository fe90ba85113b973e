// docs/configuration.md tells what the launcher does: its table of keys is the list of keys
// load_config looks up, in that order, its table of messages the built-in texts, and its
// shipped text the one res/ holds.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "config/message_strings.h"
#include "support/test_host.h"

namespace configuration_doc_test {

using Lines = std::vector<std::string>;

const std::string SOURCE = std::string(TEST_FIXTURES_DIR) + "/../..";

std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first cells of the rows of the doc's tables that match row, in order.
Lines cells(const std::string &doc, const std::regex &row, size_t group = 1) {
    Lines found;
    std::istringstream in(doc);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) {
            found.push_back(m[group]);
        }
    }
    return found;
}

const std::string DOC = read(SOURCE + "/docs/configuration.md");

TEST(ConfigurationDoc, ListsEveryKeyTheLauncherReadsInItsOrder) {
    test::TestHost host;
    host.start();
    load_config();
    Lines looked_up;
    for (const std::string &message : host.messages()) {
        if (message.rfind("cfg sym[", 0) == 0) {
            looked_up.push_back(message.substr(8, message.size() - 9));
        }
    }
    ASSERT_EQ(looked_up.size(), 10u);
    EXPECT_EQ(cells(DOC, std::regex("^\\| `([a-z0-9 ]+)` \\| (text|boolean|integer) \\|")),
              looked_up);
}

TEST(ConfigurationDoc, ListsEveryMessageWithItsBuiltInText) {
    test::TestHost host;
    host.start();
    const std::regex row("^\\| ([0-9]+) \\| `MSG_[A-Z_]+` \\| ([^|]+) \\|");
    Lines ids = cells(DOC, row, 1);
    Lines texts = cells(DOC, row, 2);
    ASSERT_EQ(ids.size(), static_cast<size_t>(MSG_COUNT));
    for (int id = 0; id < MSG_COUNT; ++id) {
        EXPECT_EQ(ids[id], std::to_string(id));
        vm_wchar text[256] = {};
        ASSERT_EQ(vm_tarsk_get_sys_res_by_id(text, 256, id), 1);
        std::string ascii;
        for (const vm_wchar *c = text; *c != 0; ++c) {
            ascii += static_cast<char>(*c);
        }
        EXPECT_EQ(texts[id], ascii) << "message " << id;
    }
}

TEST(ConfigurationDoc, ShowsTheShippedText) {
    std::string shipped = read(SOURCE + "/res/cfg");
    std::string shown;
    for (char c : shipped) {
        if (c != '\r') {
            shown += c;
        }
    }
    EXPECT_NE(DOC.find("```\n" + shown + "```\n"), std::string::npos) << shown;
}

} // namespace configuration_doc_test
