// launcher-sim with store modules that do what a module must not (tests/fixtures/modules): each
// fault ends in a line that names it, a field of the summary, and the run's usual exit status,
// never in a crash. A callback or a timer left behind at an unload is dropped, so the key
// pressed or the timer due after it reaches nothing of the unloaded module.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/module_file.h"
#include "support/run_process.h"
#include "support/trace_file.h"
#include "support/trusting_launcher.h"

namespace module_fault_test {

using itest::BIN;
using itest::ProcessResult;
using itest::read_file;
using itest::run_process;

namespace hm = host::modules;

// A host module file of payload, as a packer that checks nothing would write it.
std::string unchecked_module_file(const std::string &payload) {
    auto file =
        hm::build_module_file({{hm::kStoreModuleTag, hm::tag_integer(1)}},
                              {reinterpret_cast<const uint8_t *>(payload.data()), payload.size()});
    return std::string(file.begin(), file.end());
}

struct ModuleFaultCase {
    const char *what;
    std::string payload; // the shared object (or not) in the module file
    std::string script;  // the fault module's mode
    std::vector<std::string> at;
    int status;
    std::string says; // a part of standard error
    std::function<void(const nlohmann::json &store_module)> summary;
};

void PrintTo(const ModuleFaultCase &fault, std::ostream *out) {
    *out << fault.what;
}

class ModuleFault : public ::testing::TestWithParam<ModuleFaultCase> {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "card/mre");
        // Nothing to download from: the module on the card is the one to run.
        ASSERT_TRUE(itest::make_trusting_launcher(BIN + "/smtool", dir.path(),
                                                  "http://127.0.0.1:9/ASInit"));
    }
    itest::TempDir dir;
};

TEST_P(ModuleFault, EndsInANamedLineAndItsSummaryFieldNeverInACrash) {
    const ModuleFaultCase &fault = GetParam();
    itest::write_file(dir / "module.hsm", unchecked_module_file(fault.payload));
    ProcessResult sign =
        run_process({BIN + "/smtool", "sign", "--key", dir / "key.key", "--in", dir / "module.hsm",
                     "--out", dir / "card/mre/vesksm.vsm", "--release", "1"});
    ASSERT_EQ(sign.status, 0) << sign.err;
    itest::write_file(dir / "script", fault.script + "\n");
    std::vector<std::string> args = {LAUNCHER_SIM,
                                     "--drive",
                                     "E=" + dir / "card",
                                     "--res",
                                     dir / "res",
                                     "--set",
                                     "time.speed=20",
                                     "--set",
                                     "module.script=" + dir / "script",
                                     "--set",
                                     "module.exit_report_ms=1000",
                                     "--timeout",
                                     "6",
                                     "--log",
                                     dir / "log.txt",
                                     "--trace",
                                     dir / "trace.jsonl",
                                     "--summary-json",
                                     dir / "summary.json"};
    for (const std::string &action : fault.at) {
        args.insert(args.end(), {"--at", action});
    }
    ProcessResult run = run_process(args, std::chrono::seconds(60));
    EXPECT_EQ(run.status, fault.status) << run.err;
    EXPECT_NE(run.err.find(fault.says), std::string::npos) << run.err;
    auto trace = itest::read_trace(dir / "trace.jsonl");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back()["event"], "summary") << "the run ended whole";
    fault.summary(nlohmann::json::parse(read_file(dir / "summary.json"))["store_module"]);
}

std::string built_fixture(const std::string &name) {
    return read_file(BIN + "/" + name);
}

std::vector<ModuleFaultCase> module_faults() {
    const std::string module = built_fixture("fault-module.so");
    auto left = [](std::vector<std::string> expected) {
        return [expected](const nlohmann::json &sm) {
            EXPECT_EQ(sm["left_behind"], nlohmann::json(expected));
            EXPECT_EQ(sm["loads"], 2) << "reloaded after the unload that dropped it";
        };
    };
    const std::string unloaded =
        "launcher-sim: warning: store module E:\\\\mre\\\\vesksm.vsm (handle "
        "1) was unloaded with its ";
    return {
        // The key pressed after the unload reaches the launcher's own handler, which ends the
        // run; a stale module callback would crash it.
        {"key callback left",
         module,
         "leave-key",
         {"4000:rsk"},
         0,
         unloaded + "key callback still registered: dropped",
         left({"key callback"})},
        {"pen callback left",
         module,
         "leave-pen",
         {},
         0,
         unloaded + "pen callback still registered",
         left({"pen callback"})},
        // The reloaded module runs a second or more while the dropped 20 ms timer would fire.
        {"timer left",
         module,
         "leave-timer",
         {},
         0,
         "was unloaded with its timer ",
         [](const nlohmann::json &sm) {
             ASSERT_EQ(sm["left_behind"].size(), 1u);
             EXPECT_EQ(sm["left_behind"][0].get<std::string>().rfind("timer ", 0), 0u);
         }},
        {"never exits",
         module,
         "never-exit",
         {},
         3,
         "was asked to exit 1000 ms ago and has not reported \"sm:exited\"",
         [](const nlohmann::json &sm) { EXPECT_EQ(sm["exits_overdue"], 1); }},
        {"undefined symbol",
         built_fixture("fault-module-undefined.so"),
         "",
         {},
         3,
         "\n  E:\\mre\\vesksm.vsm did not load (vm_sm_load gave -9): undefined symbol: not_there\n",
         [](const nlohmann::json &sm) {
             EXPECT_EQ(sm["load_error"]["result"], -9);
             EXPECT_EQ(sm["load_error"]["reason"], "undefined symbol: not_there");
             EXPECT_EQ(sm["loads"], 0);
         }},
        {"missing entry",
         built_fixture("fault-module-no-start.so"),
         "",
         {},
         3,
         "lacks sm_entry_start (entry 1: the launcher cannot start it)",
         [](const nlohmann::json &sm) {
             EXPECT_EQ(sm["missing_entries"], nlohmann::json({1}));
             EXPECT_EQ(sm["starts"], 0) << "the launcher's start finds no entry to call";
         }},
        {"not a shared object",
         read_file(FAULT_MODULE_OBJECT),
         "",
         {},
         3,
         "did not load (vm_sm_load gave -9): the payload is a relocatable object (.o), not a "
         "shared object",
         [](const nlohmann::json &sm) { EXPECT_EQ(sm["load_error"]["result"], -9); }},
    };
}

// "key callback left" as KeyCallbackLeft.
std::string case_name(const ::testing::TestParamInfo<ModuleFaultCase> &param) {
    std::string name;
    bool word_start = true;
    for (const char *c = param.param.what; *c != '\0'; ++c) {
        if (*c == ' ') {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(*c)) : *c;
        word_start = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, ModuleFault, ::testing::ValuesIn(module_faults()), case_name);

} // namespace module_fault_test
