/*
 * Runs the launcher inside a test on a host that keeps its log, and on request its trace, in
 * memory. The constructor fills the shared table of operations, start or launch enters the
 * launcher through it, and the destructor resets the launcher and empties the table. Since that
 * table is shared, one TestHost should be alive at a time.
 */
#include "support/test_host.h"

#include <gtest/gtest.h>

#include "platform/vm_platform.h"
#include "shell/launcher_reset.h"

namespace test {

TestHost::TestHost(host::Profile profile, bool keep_trace) : rt_(std::move(profile)) {
    rt_.log.keep_in_memory();
    if (keep_trace) {
        rt_.trace.keep_in_memory();
    }
    // Emptied before it is filled, so no replacement from an earlier test stays behind.
    host::op_table().clear();
    host::install_host_ops(host::op_table());
    vm_platform_forget_ops();
}

TestHost::~TestHost() {
    // Whatever a test did, the launcher must not leave a file open behind it.
    EXPECT_EQ(rt_.files.open_count(), 0u) << "a file was left open";
    // While this run's heap is still there to take back what the launcher kept: the next
    // test starts from program start.
    launcher_reset();
    // Last, because the reset above still needs the operations to give memory back.
    host::op_table().clear();
}

void TestHost::start() {
    vm_app_start(host::lookup_op);
}

void TestHost::launch() {
    rt_.app.launch([] { vm_app_start(host::lookup_op); });
    settle();
}

std::vector<std::string> TestHost::messages() const {
    std::vector<std::string> out;
    for (const std::string &line : rt_.log.lines()) {
        size_t pos = 0;
        // The text starts after the third tab; a line with fewer tabs is returned whole.
        for (int tabs = 0; tabs < 3 && pos != std::string::npos; ++tabs) {
            pos = line.find('\t', pos);
            if (pos != std::string::npos) {
                ++pos;
            }
        }
        std::string text = pos == std::string::npos ? line : line.substr(pos);
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
            text.resize(text.size() - 2);
        }
        out.push_back(text);
    }
    return out;
}

void TestHost::clear_log() {
    rt_.log.clear();
}

std::vector<nlohmann::json> TestHost::all_events() const {
    std::vector<nlohmann::json> out;
    for (const std::string &line : rt_.trace.lines()) {
        out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

std::vector<nlohmann::json> TestHost::events(const std::string &name) const {
    std::vector<nlohmann::json> out;
    for (const auto &event : all_events()) {
        // An event without a name counts as "" and does not throw.
        if (event.value("event", "") == name) {
            out.push_back(event);
        }
    }
    return out;
}

} // namespace test
