// The query suffix that tells the server which phone asks.
#include <string.h>

#include "common/launcher_limits.h"
#include "download/download_buffers.h"
#include "download/http_download.h"
#include "download/http_request.h"
#include "platform/vm_platform.h"

namespace {
// In the download's shared buffer: a request built again reads it there.
auto query_suffix(void) -> char (&)[HTTP_QUERY_SUFFIX_SIZE] {
    return download_buffers().query_suffix;
}
} // namespace

const char *http_query_suffix(void) {
    const char *imsi = vm_get_imsi();
    char agent[HTTP_USER_AGENT_SIZE];
    memset(query_suffix(), 0, sizeof query_suffix());
    memset(agent, 0, sizeof agent);
    vm_get_sys_property(VM_SYS_PROPERTY_USER_AGENT, agent, sizeof agent);
    agent[sizeof agent - 1] = 0;
    for (char &c : agent) {
        if (c == '/') {
            c = '+';
        }
    }
    http_build_query_suffix(query_suffix(), sizeof query_suffix(), imsi != nullptr ? imsi : "",
                            agent);
    return query_suffix();
}
