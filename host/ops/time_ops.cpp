// Timers, the tick count and the wall clock.
#include <ctime>

#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

void register_time_ops(OpTable &table) {
    // A null callback makes no timer and answers 0, with nothing traced.
    HOST_OP(table, vm_create_timer_ex, [](uint32_t period_ms, vm_timer_cb cb) -> int32_t {
        Runtime &rt = runtime();
        if (cb == nullptr) {
            return 0;
        }
        int32_t id = rt.scheduler.create_timer(period_ms, cb);
        // Asked first so that no event is built when the trace is not recording.
        if (rt.trace.recording()) {
            rt.trace.emit(TraceEvent("timer_create").add("id", id).add("period", period_ms));
        }
        return id;
    });
    // An id the scheduler does not find answers -1, and is still traced with found false.
    HOST_OP(table, vm_delete_timer_ex, [](int32_t id) -> int32_t {
        Runtime &rt = runtime();
        bool deleted = rt.scheduler.delete_timer(id);
        if (rt.trace.recording()) {
            rt.trace.emit(TraceEvent("timer_delete").add("id", id).add("found", deleted));
        }
        return deleted ? 0 : -1;
    });
    // The sum is cut to 32 bits, so after 4294967295 the count goes on from 0.
    HOST_OP(table, vm_get_tick_count, []() -> uint32_t { return runtime().tick(); });
    HOST_OP(table, vm_get_time, [](vm_time_t *out) -> int32_t {
        if (out == nullptr) {
            return -1;
        }
        // The launcher asks for every log line; the calendar is worked out once a second.
        static std::time_t known = -1;
        static vm_time_t local{};
        std::time_t now = std::time(nullptr);
        // Calls within one second reuse the fields worked out by the first of them, and
        // localtime_r runs again when the second changes.
        if (now != known) {
            std::tm tm{};
            localtime_r(&now, &tm);
            // The C library counts years from 1900 and months from 0: tm_year 125 with tm_mon 0
            // becomes year 2025, month 1.
            local = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
            known = now;
        }
        *out = local;
        return 0;
    });
}

} // namespace host
