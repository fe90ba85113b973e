// The query suffix that tells the server which phone asks.
#include <string.h>

#include "common/launcher_limits.h"
#include "common/shared_buffer.h"
#include "download/http_download.h"
#include "download/http_request.h"
#include "platform/vm_platform.h"

namespace {
// In the download's shared buffer: a request built again reads it there.
char (&g_query_suffix)[HTTP_QUERY_SUFFIX_SIZE] = g_shared_buffer.download.query_suffix;
} // namespace

const char *http_query_suffix(void) {
    const char *imsi = vm_get_imsi();
    char agent[HTTP_USER_AGENT_SIZE];
    memset(g_query_suffix, 0, sizeof g_query_suffix);
    memset(agent, 0, sizeof agent);
    vm_get_sys_property(VM_SYS_PROPERTY_USER_AGENT, agent, sizeof agent);
    agent[sizeof agent - 1] = 0;
    for (char &c : agent) {
        if (c == '/') {
            c = '+';
        }
    }
    http_build_query_suffix(g_query_suffix, sizeof g_query_suffix, imsi != nullptr ? imsi : "",
                            agent);
    return g_query_suffix;
}
