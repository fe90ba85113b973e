#include <gtest/gtest.h>

#include <string>

#include "download/download_event.h"
#include "module_check/module_refusal.h"
#include "platform/vm_types.h"
#include "shell/launcher_state.h"

namespace name_tables_test {

struct Name {
    int32_t value;
    std::string name;
};

// Every value has its own name; a number that is none gives the fallback.
TEST(NameTables, EveryValueHasItsNameAndOthersTheFallback) {
    const Name tcp[] = {
        {1, "VM_TCP_EVT_CONNECTED"},
        {2, "VM_TCP_EVT_CAN_WRITE"},
        {3, "VM_TCP_EVT_CAN_READ"},
        {4, "VM_TCP_EVT_PIPE_BROKEN"},
        {5, "VM_TCP_EVT_HOST_NOT_FOUND"},
        {6, "VM_TCP_EVT_PIPE_CLOSED"},
        {0, "default"},
        {7, "default"},
        {-1, "default"},
    };
    for (const Name &n : tcp) {
        EXPECT_EQ(vm_tcp_event_name(n.value), n.name) << n.value;
    }

    const Name download[] = {
        {0, "DOWNLOAD_STARTED"},
        {1, "DOWNLOAD_CONNECTED"},
        {2, "DOWNLOAD_REQUEST_SENT"},
        {3, "DOWNLOAD_HEADER_DONE"},
        {4, "DOWNLOAD_PROGRESS"},
        {5, "DOWNLOAD_COMPLETED"},
        {6, "DOWNLOAD_FAILED"},
        {7, "DOWNLOAD_STORAGE_FAILED"},
        {8, ""},
        {-1, ""},
    };
    for (const Name &n : download) {
        EXPECT_EQ(download_event_name(n.value), n.name) << n.value;
    }
    EXPECT_EQ(DOWNLOAD_EVENT_COUNT, 8);

    const Name states[] = {
        {0, "LAUNCHER_CHECK"},
        {1, "LAUNCHER_DOWNLOADING"},
        {2, ""},
        {3, "LAUNCHER_STARTED"},
        {4, "LAUNCHER_RUNNING"},
        {5, "LAUNCHER_EXIT_PENDING"},
        {6, "LAUNCHER_EXITING"},
        {7, "LAUNCHER_RUN_PENDING"},
        {8, "LAUNCHER_RESTART_PENDING"},
        {9, "LAUNCHER_RELOAD_PENDING"},
        {10, ""},
        {255, ""},
    };
    for (const Name &n : states) {
        EXPECT_EQ(launcher_state_name(static_cast<LauncherState>(n.value)), n.name) << n.value;
    }

    const Name refusal_causes[] = {
        {0, "signature"}, {1, "version_malformed"}, {2, "older"},
        {3, "platform"},  {4, "crashed"},           {5, ""},
        {-1, ""},
    };
    for (const Name &n : refusal_causes) {
        EXPECT_EQ(module_refusal_cause_name(n.value), n.name) << n.value;
    }
}

} // namespace name_tables_test
