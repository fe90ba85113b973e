#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "log/vm_log.h"
#include "support/test_host.h"

namespace log_format_test {

class LogFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        HOST_OP(host.ops(), vm_get_time, [](vm_time_t *t) -> int32_t {
            *t = {2026, 3, 7, 9, 5, 1};
            return 0;
        });
        host.start();
    }
    test::TestHost host;
};

TEST_F(LogFormat, LineHasTimeLevelShortFileLineAndCrLf) {
    log_write(LOG_FILE_NAME("/src/shell/app_shell.cpp"), 42, 5, "state :%d,param:%d", 0, 7);
    log_write(LOG_FILE_NAME("C:\\build\\launcher_state.cpp"), 9, 2, "x");
    log_write(LOG_FILE_NAME("plain.cpp"), 1, 4, "mkdir:%s %d", "E:\\mre", 0);
    ASSERT_EQ(host.raw_log().size(), 3u);
    EXPECT_EQ(host.raw_log()[0], "2026-03-07 09:05:01\t5\tapp_shell.:42\tstate :0,param:7\r\n");
    EXPECT_EQ(host.raw_log()[1], "2026-03-07 09:05:01\t2\tlauncher_s:9\tx\r\n");
    EXPECT_EQ(host.raw_log()[2], "2026-03-07 09:05:01\t4\tplain.cpp:1\tmkdir:E:\\mre 0\r\n");
}

// The name a line shows is made by the compiler from the source path.
static_assert(log_file_name_char("a/b\\c.cpp", 0) == 'c');
static_assert(log_file_name_char("a/b\\c.cpp", 5) == '\0');
static_assert(log_file_name_char("long_file_name.cpp", 9) == '_');
static_assert(log_file_name_char("long_file_name.cpp", 10) == '\0');

TEST(LogFileName, IsTheLastPathComponentCutToTenCharacters) {
    EXPECT_STREQ(LOG_FILE_NAME("/src/shell/app_shell.cpp"), "app_shell.");
    EXPECT_STREQ(LOG_FILE_NAME("C:\\build\\launcher_state.cpp"), "launcher_s");
    EXPECT_STREQ(LOG_FILE_NAME("mixed\\dirs/to/f.cpp"), "f.cpp");
    EXPECT_STREQ(LOG_FILE_NAME("plain.cpp"), "plain.cpp");
    EXPECT_STREQ(LOG_FILE_NAME("ten_chars_"), "ten_chars_");
    EXPECT_STREQ(LOG_FILE_NAME("ends/in/a/slash/"), "");
    EXPECT_STREQ(LOG_FILE_NAME(""), "");
}

TEST_F(LogFormat, NameLongerThanTheFieldIsCut) {
    log_write("a_name_longer_than_ten", 3, 5, "t");
    log_write(nullptr, 4, 5, "t");
    EXPECT_EQ(host.raw_log().at(0), "2026-03-07 09:05:01\t5\ta_name_lon:3\tt\r\n");
    EXPECT_EQ(host.raw_log().at(1), "2026-03-07 09:05:01\t5\t:4\tt\r\n");
}

TEST_F(LogFormat, MacroNamesThisFileAndLine) {
    int line = __LINE__ + 1;
    LOG_TRACE("hello %s", "there");
    EXPECT_EQ(host.raw_log().at(0),
              "2026-03-07 09:05:01\t5\tlog_format:" + std::to_string(line) + "\thello there\r\n");
}

TEST_F(LogFormat, LongMessageIsCutAndStillEndsTheLine) {
    std::string long_text(600, 'a');
    log_write("f.cpp", 1, 5, "%s", long_text.c_str());
    const std::string &line = host.raw_log().at(0);
    EXPECT_EQ(line.size(), LOG_LINE_SIZE - 1);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(line.find('a'), std::string("2026-03-07 09:05:01\t5\tf.cpp:1\t").size());
}

TEST_F(LogFormat, MessageThatJustFitsIsKeptWhole) {
    std::string head = "2026-03-07 09:05:01\t5\tf.cpp:1\t";
    std::string text(LOG_LINE_SIZE - 3 - head.size(), 'b');
    log_write("f.cpp", 1, 5, "%s", text.c_str());
    EXPECT_EQ(host.raw_log().at(0), head + text + "\r\n");
}

// A message given as it stands makes the line that "%s" of it makes, cut the same way, and
// nothing in it is read as a directive.
TEST_F(LogFormat, TextAsItStandsMakesTheLineItsFormatWould) {
    const std::string texts[] = {"download(206) 2048/4096", "100% %d %s", "",
                                 std::string(600, 'c')};
    for (const std::string &text : texts) {
        log_write("f.cpp", 7, 5, "%s", text.c_str());
        log_write_text("f.cpp", 7, 5, text.data(), text.size());
        const auto &lines = host.raw_log();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 1], lines[lines.size() - 2]) << text.substr(0, 20);
    }
}

TEST(LogFormatHead, EveryNumberIsWrittenAsPrintfWouldWriteIt) {
    const vm_time_t times[] = {
        {2026, 12, 31, 23, 59, 59},
        {0, 0, 0, 0, 0, 0},
        {99999, 1, 2, 3, 4, 5},
        {-5, -1, -12, 7, 100, 60},
        {INT32_MIN, INT32_MAX, 9, 10, INT32_MIN, 1},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
         INT32_MIN}, // every field at its longest
    };
    const int32_t lines[] = {0, 7, 1234567, -3, INT32_MIN, INT32_MIN};
    for (size_t i = 0; i < std::size(times); ++i) {
        static vm_time_t now;
        now = times[i];
        test::TestHost host;
        HOST_OP(host.ops(), vm_get_time, [](vm_time_t *t) -> int32_t {
            *t = now;
            return 0;
        });
        host.start();
        log_write("f.cpp", lines[i], static_cast<int32_t>(i) - 2, "m");
        char expected[LOG_LINE_SIZE];
        snprintf(expected, sizeof expected, "%d-%.2d-%.2d %.2d:%.2d:%.2d\t%d\tf.cpp:%d\tm\r\n",
                 now.year, now.mon, now.day, now.hour, now.min, now.sec, static_cast<int>(i) - 2,
                 lines[i]);
        EXPECT_EQ(host.raw_log().at(0), expected) << i;
    }
}

// Lines from places taken in turn, and a second that ends between them: each head is the
// one of its own place and time, whichever came before it.
TEST(LogFormatHead, PlacesInTurnEachKeepTheirOwnHead) {
    struct Line {
        const char *file;
        int32_t line;
        int32_t level;
        int32_t second;
    };
    const Line lines[] = {
        {"f.cpp", 7, 5, 1},  {"g.cpp", 12, 4, 1}, {"f.cpp", 7, 5, 1},  {"g.cpp", 12, 4, 1},
        {"f.cpp", 7, 5, 2},  {"f.cpp", 7, 5, 2},  {"g.cpp", 12, 4, 2}, {"h.cpp", 3, 2, 2},
        {"f.cpp", 7, 5, 2},  {"h.cpp", 3, 2, 2},  {"g.cpp", 12, 4, 3}, {"g.cpp", 13, 4, 3},
        {"g.cpp", 12, 5, 3}, {"g.cpp", 12, 4, 3},
    };
    static int32_t second;
    test::TestHost host;
    HOST_OP(host.ops(), vm_get_time, [](vm_time_t *t) -> int32_t {
        *t = {2026, 3, 7, 9, 5, second};
        return 0;
    });
    host.start();
    for (size_t i = 0; i < std::size(lines); ++i) {
        second = lines[i].second;
        log_write(lines[i].file, lines[i].line, lines[i].level, "m%d", static_cast<int>(i));
        char expected[LOG_LINE_SIZE];
        snprintf(expected, sizeof expected, "2026-03-07 09:05:%.2d\t%d\t%s:%d\tm%d\r\n", second,
                 lines[i].level, lines[i].file, lines[i].line, static_cast<int>(i));
        EXPECT_EQ(host.raw_log().at(i), expected) << i;
    }
}

TEST(LogFormatClock, MissingClockGivesZeroTime) {
    test::TestHost host;
    host.ops().remove("vm_get_time");
    host.start();
    log_write("f.cpp", 3, 5, "t");
    EXPECT_EQ(host.raw_log().at(0), "0-00-00 00:00:00\t5\tf.cpp:3\tt\r\n");
}

} // namespace log_format_test
