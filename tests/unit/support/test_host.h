// A launcher run on the host's table with a manual clock: time moves only when the test
// says so, log lines and trace events are kept in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ops/host_ops.h"
#include "ops/runtime.h"
#include "seam/op_table.h"

namespace test {

class TestHost {
  public:
    // keep_trace false: the trace is not made at all (events() finds nothing), which makes a
    // long run several times faster.
    explicit TestHost(host::Profile profile = {}, bool keep_trace = true);
    ~TestHost();

    host::Runtime &rt() { return rt_; }
    host::OpTable &ops() { return host::op_table(); }

    // Runs the application entry (registration only; nothing is delivered yet).
    void start();
    // Runs the entry, then the create and paint events the platform sends at start.
    void launch();

    void sysevt(int32_t message, int32_t param = 0) { rt_.app.deliver_sysevt(message, param); }
    void key(int32_t event, int32_t code) { rt_.app.deliver_key(event, code); }
    // Moves time on by ms, firing every timer and task that falls due, in order.
    void advance(uint64_t ms) { rt_.scheduler.run_until(rt_.scheduler.now() + ms); }
    // Runs what is due now (tasks posted by the last callback, such as the quit event).
    void settle() { rt_.scheduler.run_until(rt_.scheduler.now()); }

    // The message part of each log line (after the third tab, without CR LF).
    std::vector<std::string> messages() const;
    const std::vector<std::string> &raw_log() const { return rt_.log.lines(); }
    void clear_log();
    // Every trace event so far, parsed.
    std::vector<nlohmann::json> all_events() const;
    // Trace events with the given name.
    std::vector<nlohmann::json> events(const std::string &name) const;

  private:
    host::Runtime rt_;
};

} // namespace test
