// What launcher-sim --download names as the cause of a failed attempt.
#include "download_mode.h"

#include <gtest/gtest.h>

namespace {

using host::net::ConnectFailure;
using host::net::FailedConnect;

// Checks the sentence that sim::failure_cause gives for attempts filled in by hand, so no
// connection is made. Several conditions can hold in one attempt, and the rows that set more than
// one fix which of them is reported. This helper supplies a failed connect to store.example:8080
// with a chosen failure; rows that need another host, port or detail build the record themselves.
FailedConnect connect_failed(std::optional<ConnectFailure> failure, int32_t result = 3) {
    return FailedConnect{1, "store.example", 8080, result, failure, "connect: ECONNREFUSED"};
}

TEST(DownloadCause, TheCauseOfAFailedAttemptIsTheFirstThatHolds) {
    struct Case {
        const char *what;
        sim::FailedAttempt attempt;
        const char *cause;
    };
    // Starts from a default attempt and applies the row's change, so a row names only the fields
    // that decide its cause.
    auto attempt = [](auto change) {
        sim::FailedAttempt a;
        change(a);
        return a;
    };
    const Case cases[] = {
        {"a URL the downloader cannot read, whatever else", attempt([](auto &a) {
             // Both fields could explain the failure; the unreadable URL has to win over the 404.
             a.url_is_http = false;
             a.http_status = 404;
         }),
         "not an http:// URL"},
        {"silence before any byte", attempt([](auto &a) { a.watchdog = true; }),
         "no answer within 60 s"},
        {"silence after some data", attempt([](auto &a) {
             // The same watchdog flag gives two sentences: data_came decides between the 60 s wait
             // for a first byte and the 10 s gap after one.
             a.watchdog = true;
             a.data_came = true;
         }),
         "no data for 10 s"},
        {"vm_tcp_connect refused", attempt([](auto &a) {
             // The call itself failed, so no failure kind exists; the sentence quotes its result
             // and the detail instead.
             a.connect_now = true;
             a.failed_connect = FailedConnect{4, "h", 80, -1, std::nullopt, "no resources"};
         }),
         "vm_tcp_connect gave -1 (no resources)"},
        {"refused by the peer", attempt([](auto &a) {
             // This row and the next two share one TCP event, so the wording must come from the
             // ConnectFailure value and not from the event.
             a.tcp_event = VM_TCP_EVT_HOST_NOT_FOUND;
             a.failed_connect = connect_failed(ConnectFailure::Refused);
         }),
         "connection refused by store.example:8080"},
        {"a name that does not resolve", attempt([](auto &a) {
             // Here the sentence names the host without its port and adds the detail, unlike the
             // refused case, which gives the port and no detail.
             a.tcp_event = VM_TCP_EVT_HOST_NOT_FOUND;
             a.failed_connect = FailedConnect{
                 1, "store.example", 80, 3, ConnectFailure::NotResolved, "resolve: EAI_NONAME"};
         }),
         "the name store.example does not resolve (resolve: EAI_NONAME)"},
        {"another connect failure", attempt([](auto &a) {
             a.tcp_event = VM_TCP_EVT_HOST_NOT_FOUND;
             a.failed_connect = FailedConnect{1, "store.example",       80,
                                              3, ConnectFailure::Other, "connect: ETIMEDOUT"};
         }),
         "cannot connect to store.example:80 (connect: ETIMEDOUT)"},
        {"a status the downloader refuses", attempt([](auto &a) { a.http_status = 404; }),
         "HTTP 404"},
        {"a 416 for another length", attempt([](auto &a) { a.http_status = 416; }), "HTTP 416"},
        {"cut four times", attempt([](auto &a) {
             // The 206 must not be reported as a refused status; the closed connection is the
             // cause.
             a.tcp_event = VM_TCP_EVT_PIPE_CLOSED;
             a.http_status = 206;
         }),
         "the server closed the connection before the end, 4 times in a row"},
        {"reset four times", attempt([](auto &a) { a.tcp_event = VM_TCP_EVT_PIPE_BROKEN; }),
         "a reset broke the connection before the end, 4 times in a row"},
        {"a 200 the downloader refuses", attempt([](auto &a) { a.http_status = 200; }),
         "the HTTP 200 response was refused or not stored (the launcher's log says why)"},
        {"nothing known", sim::FailedAttempt{}, "the attempt failed (the launcher's log says why)"},
    };
    for (const Case &c : cases) {
        // Prints the row's description on a mismatch, and goes on with the remaining rows.
        EXPECT_EQ(sim::failure_cause(c.attempt), c.cause) << c.what;
    }
}

} // namespace
