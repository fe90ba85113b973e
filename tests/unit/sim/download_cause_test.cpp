// What launcher-sim --download names as the cause of a failed attempt: the report's cause, in
// the report's words or, for a connect, in the host's.
#include "download_mode.h"

#include <gtest/gtest.h>

namespace download_cause_test {

using host::net::ConnectFailure;
using host::net::FailedConnect;

TEST(DownloadCause, EachCauseOfTheReportHasItsLine) {
    struct Case {
        const char *what;
        sim::FailedAttempt attempt;
        const char *line;
    };
    const Case cases[] = {
        {"a URL the downloader cannot use",
         {DOWNLOAD_CAUSE_BAD_URL, "not an http:// URL", {}},
         "not an http:// URL"},
        {"an IPv6 literal",
         {DOWNLOAD_CAUSE_BAD_URL, "an IPv6 address (the phone's TCP takes IPv4 and names)", {}},
         "an IPv6 address (the phone's TCP takes IPv4 and names)"},
        {"silence before any byte",
         {DOWNLOAD_CAUSE_SILENCE, "no answer within 60 s", {}},
         "no answer within 60 s"},
        {"silence after some data",
         {DOWNLOAD_CAUSE_DATA_STOPPED, "no data for 10 s", {}},
         "no data for 10 s"},
        {"vm_tcp_connect gave no connection",
         {DOWNLOAD_CAUSE_NO_RESOURCES, "vm_tcp_connect gave -1",
          FailedConnect{4, "h", 80, -1, std::nullopt, "no resources"}},
         "vm_tcp_connect gave -1 (no resources)"},
        {"refused by the peer",
         {DOWNLOAD_CAUSE_NOT_CONNECTED, "the connection could not be made",
          FailedConnect{1, "store.example", 8080, 3, ConnectFailure::Refused,
                        "connect: ECONNREFUSED"}},
         "connection refused by store.example:8080"},
        {"a name that does not resolve",
         {DOWNLOAD_CAUSE_NOT_CONNECTED, "the connection could not be made",
          FailedConnect{1, "store.example", 80, 3, ConnectFailure::NotResolved,
                        "resolve: EAI_NONAME"}},
         "the name store.example does not resolve (resolve: EAI_NONAME)"},
        {"another connect failure",
         {DOWNLOAD_CAUSE_NOT_CONNECTED, "the connection could not be made",
          FailedConnect{1, "store.example", 80, 3, ConnectFailure::Other, "connect: ETIMEDOUT"}},
         "cannot connect to store.example:80 (connect: ETIMEDOUT)"},
        {"a status the downloader refuses", {DOWNLOAD_CAUSE_REFUSED, "HTTP 404", {}}, "HTTP 404"},
        {"a redirect",
         {DOWNLOAD_CAUSE_REFUSED, "HTTP 301 to http://other/path (redirects are not followed)", {}},
         "HTTP 301 to http://other/path (redirects are not followed)"},
        {"a compressed body",
         {DOWNLOAD_CAUSE_REFUSED, "Content-Encoding: gzip", {}},
         "Content-Encoding: gzip"},
        {"cut four times",
         {DOWNLOAD_CAUSE_CLOSED, "the server closed the connection before the end", {}},
         "the server closed the connection before the end, 4 times in a row"},
        {"reset four times",
         {DOWNLOAD_CAUSE_RESET, "a reset broke the connection before the end", {}},
         "a reset broke the connection before the end, 4 times in a row"},
        {"a body below the floor",
         {DOWNLOAD_CAUSE_STALLED, "the body stalled: 61 bytes in 60 s", {}},
         "the body stalled: 61 bytes in 60 s"},
        {"the bytes a download may receive",
         {DOWNLOAD_CAUSE_TOO_MANY_BYTES, "1100000 bytes received again for a file of 262144", {}},
         "1100000 bytes received again for a file of 262144"},
        {"the card",
         {DOWNLOAD_CAUSE_STORAGE, "the card cannot take the file", {}},
         "the card cannot take the file (the launcher's log says why)"},
        {"nothing known", sim::FailedAttempt{}, "the attempt failed (the launcher's log says why)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sim::failure_cause(c.attempt), c.line) << c.what;
    }
}

} // namespace download_cause_test
