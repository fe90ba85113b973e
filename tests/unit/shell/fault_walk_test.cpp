// The fault walk: a whole first run and a second run with the module on the card, then the
// same again once for each chosen platform call k, with call k failing as the phone fails
// it. Every case must keep the card's module, load only checked bytes, leak nothing, and
// once the fault is gone run the whole visit again (a run that does not end by itself has a
// failure message on screen). A few operations a test, so ctest spreads them over the cores.
//
// One case again, with its whole log (one line):
//   FAULT_WALK_CALL=vm_file_write:17:short build-asan/bin/unit-tests
//   --gtest_filter=FaultWalk.OneCall
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/fault_walk.h"

namespace fault_walk_test {

using namespace test::walk;
using host::OpId;

// Operations called this often or less are failed at every call.
constexpr size_t kEveryCallUpTo = 16;
// Beyond that, every kStride-th call is failed too, up to kMaxCalls calls in all.
constexpr size_t kStride = 8;
constexpr size_t kMaxCalls = 48;
constexpr size_t kClockCalls = 8;
// An operation's other ways to fail (a read that finds the file's end, a write of nothing) at
// no more than this many of the same calls, spread evenly over them.
constexpr size_t kOtherKindCalls = 16;
// The most heap blocks the launcher holds for a run: the URL, the banner, the build
// directory and the logo for the whole run, the download's URL, host and file path until the
// next download, and the path of an application still to start.
constexpr uint64_t kMostKeptBlocks = 8;

// The walk without a fault, once a process: its report and the phase of every call.
struct Baseline {
    CaseReport report;
    Phases phases;
};
const Baseline &baseline_run() {
    static const Baseline run = [] {
        Baseline b;
        b.report = run_case(std::nullopt, &b.phases);
        return b;
    }();
    return run;
}
const CaseReport &baseline() {
    return baseline_run().report;
}
const Phases &baseline_phases() {
    return baseline_run().phases;
}

// The call numbers (from 1) the walk fails for an operation whose calls came in these phases:
// every call of a rare operation; of a frequent one the first, the last and those on either
// side of every change of phase, then every kStride-th while there is room.
std::vector<uint64_t> calls_to_fail(OpId op, std::vector<Phase> phases) {
    if (op == OpId::vm_sm_get_func_entry) {
        // The module's entries are looked up before every call into it, twice a poll: one
        // lookup in a stretch of the same launcher state is like the next, whatever files the
        // module opened in between.
        for (Phase &phase : phases) {
            phase.steps = 0;
        }
    }
    size_t n = phases.size();
    std::vector<bool> chosen(n, n <= kEveryCallUpTo);
    for (size_t i = 0; i < n; ++i) {
        chosen[i] = chosen[i] || i == 0 || i + 1 == n || !(phases[i] == phases[i - 1]) ||
                    !(phases[i] == phases[i + 1]);
    }
    size_t most = kMaxCalls;
    if (op == OpId::vm_get_time) {
        // A failed clock read only leaves a log line without its time: a few are enough.
        for (size_t i = 0; i < n; ++i) {
            chosen[i] = i % (n / kClockCalls + 1) == 0;
        }
        most = 0;
    }
    size_t count = static_cast<size_t>(std::count(chosen.begin(), chosen.end(), true));
    for (size_t i = 0; i < n && count < most; i += kStride) {
        count += chosen[i] ? 0 : 1;
        chosen[i] = true;
    }
    std::vector<uint64_t> calls;
    for (size_t i = 0; i < n; ++i) {
        if (chosen[i]) {
            calls.push_back(i + 1);
        }
    }
    return calls;
}

// At most most of calls, the first and the last among them, spread evenly.
std::vector<uint64_t> spread(const std::vector<uint64_t> &calls, size_t most) {
    if (calls.size() <= most) {
        return calls;
    }
    std::vector<uint64_t> out;
    for (size_t j = 0; j < most; ++j) {
        out.push_back(calls[j * (calls.size() - 1) / (most - 1)]);
    }
    return out;
}

// What is wrong with a case, one line each; empty when it kept every rule.
std::vector<std::string> problems(const CaseReport &report) {
    const CaseReport &normal = baseline();
    std::vector<std::string> out = report.violations;
    if (report.fault_run < 0) {
        out.push_back("the call to fail never came");
        return out;
    }
    for (size_t i = 0; i < report.runs.size(); ++i) {
        const RunReport &run = report.runs[i];
        std::string which = "run " + std::to_string(i + 1) + ": ";
        if (run.live_blocks_after_reset != 0) {
            out.push_back(which + std::to_string(run.live_blocks_after_reset) +
                          " heap blocks leaked");
        }
        if (run.finished && run.open_files_at_end != 0) {
            out.push_back(which + std::to_string(run.open_files_at_end) +
                          " files left open at the end");
        }
        if (run.live_blocks_at_end > kMostKeptBlocks) {
            out.push_back(which + "the launcher kept " + std::to_string(run.live_blocks_at_end) +
                          " heap blocks at the end");
        }
    }
    const RunReport &faulted = report.runs[static_cast<size_t>(report.fault_run)];
    if (!faulted.finished && !shows_failure_message(faulted.screen)) {
        out.push_back("the run with the fault stopped without a failure message on screen");
    }
    if (faulted.finished && faulted.status != 0) {
        out.push_back("the run with the fault ended with status " + std::to_string(faulted.status));
    }
    const RunReport &after = report.runs.back();
    const RunReport &normal_second = normal.runs[1];
    if (!after.finished || after.status != 0 || after.commands != normal_second.commands ||
        after.loads != normal_second.loads) {
        out.push_back("the run after the fault did not make the whole visit");
    }
    if (report.module_at_end != "good") {
        out.push_back("the module path holds " + report.module_at_end + " at the end");
    }
    if (report.record_at_end != kModuleVersion) {
        out.push_back("the version record holds " + std::to_string(report.record_at_end) +
                      " at the end, not the module's " + std::to_string(kModuleVersion));
    }
    return out;
}

std::string rerun_line(const host::FaultPlan &plan) {
    return "FAULT_WALK_CALL=" + host::fault_plan_text(plan) +
           " build-asan/bin/unit-tests --gtest_filter=FaultWalk.OneCall";
}

TEST(FaultWalk, ANormalVisitKeepsEveryRule) {
    ASSERT_FALSE(module_bytes().empty()) << "build the sample-store target";
    const CaseReport &report = baseline();
    ASSERT_EQ(report.runs.size(), 2u) << describe(report);
    EXPECT_TRUE(report.violations.empty()) << describe(report);
    for (const RunReport &run : report.runs) {
        EXPECT_TRUE(run.finished) << describe(report);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.loads, 4); // the first paint, after the application, restart, reload
        EXPECT_EQ(run.commands, std::vector<std::string>(
                                    {"sm:started", "run:C:\\apps\\hello.vxp", "sm:exited",
                                     "sm:started", "sm:restart", "sm:exited", "sm:started",
                                     "sm:reload", "sm:exited", "sm:started", "exit", "sm:exited"}));
        EXPECT_EQ(run.live_blocks_after_reset, 0u);
        EXPECT_EQ(run.open_files_at_end, 0u);
    }
    EXPECT_EQ(report.module_at_end, "good");
    EXPECT_EQ(report.record_at_end, kModuleVersion);
}

TEST(FaultWalk, TheCallsComeTheSameEveryTime) {
    Phases again;
    run_case(std::nullopt, &again);
    const Phases &first = baseline_phases();
    for (size_t i = 0; i < host::kOpCount; ++i) {
        EXPECT_EQ(again[i].size(), first[i].size()) << host::op_name(static_cast<OpId>(i));
    }
    // The walk goes through the whole story: a download, and a module loaded in both runs.
    EXPECT_EQ(first[static_cast<size_t>(OpId::vm_tcp_connect)].size(), 1u);
    EXPECT_GT(first[static_cast<size_t>(OpId::vm_file_write)].size(), 30u);
    EXPECT_EQ(first[static_cast<size_t>(OpId::vm_sm_load)].size(), 8u);
}

// The operations the walk fails, a few to a test: each test is one process under ctest.
struct WalkGroup {
    const char *name;
    std::vector<OpId> ops;
};

const std::vector<WalkGroup> &walk_groups() {
    static const std::vector<WalkGroup> groups = {
        {"Drawing",
         {OpId::vm_graphic_create_layer, OpId::vm_graphic_delete_layer,
          OpId::vm_graphic_flush_layer, OpId::vm_graphic_draw_image_from_memory,
          OpId::vm_graphic_get_img_property_ex, OpId::vm_font_set_font_style,
          OpId::vm_graphic_textout_to_layer}},
        {"Time", {OpId::vm_create_timer_ex, OpId::vm_delete_timer_ex, OpId::vm_get_time}},
        {"FileOpens", {OpId::vm_file_open}},
        {"FileReads", {OpId::vm_file_read, OpId::vm_file_seek, OpId::vm_file_getfilesize}},
        {"FileWrites", {OpId::vm_file_write, OpId::vm_file_commit}},
        {"FileNames", {OpId::vm_file_delete, OpId::vm_file_rename, OpId::vm_file_mkdir}},
        {"Device",
         {OpId::vm_get_removeable_driver, OpId::vm_get_disk_free_space, OpId::vm_get_vm_tag,
          OpId::vm_has_sim_card, OpId::vm_get_imsi, OpId::vm_get_sys_property,
          OpId::vm_get_apn_info}},
        {"Network", {OpId::vm_tcp_connect, OpId::vm_tcp_write, OpId::vm_tcp_read}},
        {"Memory", {OpId::vm_malloc, OpId::vm_load_resource}},
        {"ModuleLoads", {OpId::vm_sm_load, OpId::vm_sm_unload}},
        {"ModuleEntries", {OpId::vm_sm_get_func_entry}},
    };
    return groups;
}

TEST(FaultWalk, EveryOperationThePhoneCanFailIsWalked) {
    std::vector<OpId> walked;
    for (const WalkGroup &group : walk_groups()) {
        walked.insert(walked.end(), group.ops.begin(), group.ops.end());
    }
    std::vector<OpId> expected;
    for (size_t i = 0; i < host::kOpCount; ++i) {
        auto op = static_cast<OpId>(i);
        // All but the phone's own drive, which the launcher asks for only without a card.
        if (!host::fault_kinds(op).empty() && op != OpId::vm_get_system_driver) {
            expected.push_back(op);
        }
    }
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, expected);
}

void PrintTo(const WalkGroup &group, std::ostream *out) {
    *out << group.name;
}

class FaultWalkCases : public ::testing::TestWithParam<WalkGroup> {};

TEST_P(FaultWalkCases, EveryFailedCallKeepsTheRules) {
    ASSERT_FALSE(module_bytes().empty()) << "build the sample-store target";
    for (OpId op : GetParam().ops) {
        std::vector<uint64_t> calls = calls_to_fail(op, baseline_phases()[static_cast<size_t>(op)]);
        EXPECT_FALSE(calls.empty()) << "the visit never calls " << host::op_name(op);
        size_t kinds = host::fault_kinds(op).size();
        for (size_t kind = 0; kind < kinds; ++kind) {
            for (uint64_t call : kind == 0 ? calls : spread(calls, kOtherKindCalls)) {
                host::FaultPlan plan{op, call, kind};
                CaseReport report = run_case(plan);
                std::vector<std::string> found = problems(report);
                if (!found.empty()) {
                    std::string text;
                    for (const std::string &line : found) {
                        text += "  " + line + "\n";
                    }
                    ADD_FAILURE() << host::fault_plan_text(plan) << ":\n"
                                  << text << "again: " << rerun_line(plan) << "\n"
                                  << describe(report, 12);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FaultWalk, FaultWalkCases, ::testing::ValuesIn(walk_groups()),
                         [](const ::testing::TestParamInfo<WalkGroup> &group) {
                             return std::string(group.param.name);
                         });

// The case FAULT_WALK_CALL names, with its whole story; skipped without it.
TEST(FaultWalk, OneCall) {
    const char *text = std::getenv("FAULT_WALK_CALL");
    if (text == nullptr) {
        GTEST_SKIP() << "FAULT_WALK_CALL=OPERATION:CALL[:KIND] names the case";
    }
    std::string error;
    auto plan = host::parse_fault_plan(text, &error);
    ASSERT_TRUE(plan) << error;
    CaseReport report = run_case(*plan);
    std::vector<std::string> found = problems(report);
    std::printf("%s\n%s", host::fault_plan_text(*plan).c_str(), describe(report, SIZE_MAX).c_str());
    for (const std::string &line : found) {
        ADD_FAILURE() << line;
    }
}

} // namespace fault_walk_test
