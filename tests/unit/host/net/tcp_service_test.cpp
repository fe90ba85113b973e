// The host's TCP service over the scripted peer: handles at once, events only through the
// delivery path and only for live connections, reads that never block, the end of a
// connection after its data, partial writes, and injected connect results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/scripted_peer.h"
#include "support/test_host.h"

namespace tcp_service_test {

using SocketEvents = std::vector<std::string>;

// A callback gets a handle and an event number and nothing else, so what it saw and how it should
// behave are kept in these globals. They are shared by the whole file and outlive a test, so a
// test has to start from cleared values.
SocketEvents g_seen;
int32_t g_read_size = 0; // bytes each CAN_READ reads; 0: none
std::string g_read;
bool g_exit_on_event = false;

// Notes the event as "handle:event" before doing anything else, so g_seen keeps the order of
// delivery even when the callback then reads or asks for an exit. It takes the runtime from
// host::runtime(), which lets the same function serve the fixture's host and the bare Runtime of
// the counting test.
void on_tcp(int32_t handle, int32_t event) {
    g_seen.push_back(std::to_string(handle) + ":" + std::to_string(event));
    host::Runtime &rt = host::runtime();
    if (event == VM_TCP_EVT_CAN_READ && g_read_size > 0) {
        std::string buf(static_cast<size_t>(g_read_size), '\0');
        int32_t n = rt.tcp.read(handle, buf.data(), g_read_size);
        // A read can give -1, which as a size_t would become a huge length. Clamping to 0 makes a
        // failed read append nothing.
        g_read.append(buf.data(), static_cast<size_t>(std::max(n, 0)));
    }
    if (g_exit_on_event) {
        rt.app.request_exit();
    }
}

class TcpService : public ::testing::Test {
  protected:
    // The host member is already built when this body runs, but no connection exists yet, so no
    // event can slip in before the globals are cleared.
    TcpService() {
        g_seen.clear();
        g_read.clear();
        g_read_size = 0;
        g_exit_on_event = false;
    }
    host::net::TcpService &tcp() { return host.rt().tcp; }
    host::net::ScriptedPeer &peer() { return tcp().scripted_peer(); }
    // Must build the same text as on_tcp, since the expected lists are compared with g_seen string
    // by string.
    static std::string ev(int32_t handle, int32_t event) {
        return std::to_string(handle) + ":" + std::to_string(event);
    }

    test::TestHost host;
};

TEST_F(TcpService, ConnectGivesAHandleAtOnceAndConnectedComesThroughTheLoop) {
    int32_t h = tcp().connect("store.example", 80, VM_TCP_APN_WAP, on_tcp);
    EXPECT_GT(h, 0);
    EXPECT_TRUE(g_seen.empty()) << "nothing is called back from inside connect";
    // The connected event waits in the loop until settle runs it. A service that called back from
    // inside connect would hand the caller an event for a handle it has not received yet.
    host.settle();
    EXPECT_EQ(g_seen, SocketEvents({ev(h, VM_TCP_EVT_CONNECTED)}));
    auto connects = host.events("tcp_connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0]["host"], "store.example");
    EXPECT_EQ(connects[0]["port"], 80);
    EXPECT_EQ(connects[0]["route"], "wap");
    EXPECT_EQ(connects[0]["result"], h);
    auto delivered = host.events("tcp_event");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["name"], "VM_TCP_EVT_CONNECTED");
    EXPECT_EQ(peer().last().host, "store.example");
}

TEST_F(TcpService, InjectedConnectResultsComeFirstInOrder) {
    // The results are used up one per connect, in order. A 0 lets that connect go through as
    // usual, and so does an empty list: the five calls below give -2, -1, a handle, -2 and, with
    // the list used up, a second handle.
    host.rt().profile.faults_connect = {-2, -1, 0, -2};
    EXPECT_EQ(tcp().connect("h", 80, 1, on_tcp), -2);
    EXPECT_EQ(tcp().connect("h", 80, 1, on_tcp), -1);
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    EXPECT_GT(h, 0);
    EXPECT_EQ(tcp().connect("h", 80, 1, on_tcp), -2);
    // The new handle is greater than the one still open, so the two cannot be confused in events.
    EXPECT_GT(tcp().connect("h", 80, 1, on_tcp), h);
    EXPECT_EQ(host.events("tcp_connect")[0]["injected"], true);
    // Of five connects two reach the peer, because an injected refusal opens no connection there.
    EXPECT_EQ(peer().connections().size(), 2u);
}

TEST_F(TcpService, BadConnectArgumentsAreRefused) {
    EXPECT_EQ(tcp().connect(nullptr, 80, 1, on_tcp), -1);
    EXPECT_EQ(tcp().connect("", 80, 1, on_tcp), -1);
    // A port has to lie in 1 to 65535, so 0 and 70000 fall just below and well above the range.
    EXPECT_EQ(tcp().connect("h", 0, 1, on_tcp), -1);
    EXPECT_EQ(tcp().connect("h", 70000, 1, on_tcp), -1);
    EXPECT_EQ(tcp().connect("h", 80, 1, nullptr), -1);
    EXPECT_TRUE(peer().connections().empty());
}

TEST_F(TcpService, AHostThatIsNotFoundIsReported) {
    peer().answer_connects({host::net::ScriptedPeer::Answer::NotFound});
    int32_t h = tcp().connect("nowhere", 80, 1, on_tcp);
    host.settle();
    EXPECT_EQ(g_seen, SocketEvents({ev(h, VM_TCP_EVT_HOST_NOT_FOUND)}));
}

TEST_F(TcpService, EveryFailedConnectIsHostNotFoundToTheLauncherAndTracedWithItsCause) {
    using Answer = host::net::ScriptedPeer::Answer;
    // The answers are taken in the order of the connects: the first is refused, the second finds
    // no host. The callback sees the same event for both, so the cause can be told apart in the
    // trace and in the counters alone.
    peer().answer_connects({Answer::Refused, Answer::NotFound});
    int32_t refused = tcp().connect("127.0.0.1", 8080, 1, on_tcp);
    int32_t unknown = tcp().connect("nowhere.example", 80, 1, on_tcp);
    host.settle();
    EXPECT_EQ(g_seen, SocketEvents({ev(refused, VM_TCP_EVT_HOST_NOT_FOUND),
                                    ev(unknown, VM_TCP_EVT_HOST_NOT_FOUND)}));
    auto failed = host.events("tcp_connect_failed");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]["cause"], "refused");
    EXPECT_EQ(failed[1]["cause"], "not_resolved");
    EXPECT_EQ(tcp().counters().refused, 1u);
    EXPECT_EQ(tcp().counters().not_resolved, 1u);
    ASSERT_TRUE(tcp().last_failed_connect());
    // The later failure replaces the earlier one, so the host and the number are those of the
    // second connect.
    EXPECT_EQ(tcp().last_failed_connect()->host, "nowhere.example");
    EXPECT_EQ(tcp().last_failed_connect()->number, 2u);
}

// The run's summary reads these counts, so they are kept whether a trace is written or not;
// without one, no TCP event is built at all.
TEST(TcpServiceCounts, RequestsBytesAndFailuresAreCountedWithNoTraceWritten) {
    // A plain TEST has no fixture to clear the globals, so values left by an earlier test would
    // otherwise show up here.
    g_seen.clear();
    g_read.clear();
    g_read_size = 3;
    g_exit_on_event = false;
    // Built without TestHost, so the test drives the scheduler itself, and time stays at 0
    // throughout.
    host::Runtime rt{host::Profile{}};
    ASSERT_FALSE(rt.trace.recording());
    rt.profile.faults_connect = {-1};
    EXPECT_EQ(rt.tcp.connect("h", 80, 1, on_tcp), -1);
    int32_t h = rt.tcp.connect("h", 80, 1, on_tcp);
    // Delivers the connected event. Without this step the writes below would come before the
    // connect is done and give -1.
    rt.scheduler.run_until(0);
    EXPECT_EQ(rt.tcp.write(h, "GET", 3), 3);
    EXPECT_EQ(rt.tcp.write(h, " /", 2), 2);
    rt.tcp.scripted_peer().send(h, "abcdefg");
    rt.scheduler.run_until(0);
    // Seven bytes at three per read take three callbacks, 3 + 3 + 1. They come within the one
    // run_until(0), so a callback that made progress is called again with no delay.
    EXPECT_EQ(g_read, "abcdefg");
    const host::net::TcpCounters &n = rt.tcp.counters();
    // The injected refusal counts as a connect too, hence 2. The two writes go to one connection
    // and make one request, with 3 + 2 = 5 bytes sent.
    EXPECT_EQ(n.connects, 2u);
    EXPECT_EQ(n.requests, 1u) << "one connection written to";
    EXPECT_EQ(n.bytes_sent, 5u);
    EXPECT_EQ(n.bytes_received, 7u);
    EXPECT_EQ(rt.tcp.last_failed_connect()->result, -1);
    EXPECT_FALSE(rt.tcp.last_failed_connect()->failure) << "vm_tcp_connect itself refused";
    EXPECT_TRUE(rt.trace.lines().empty());
    rt.tcp.close(h);
}

TEST_F(TcpService, CanReadComesAgainWhileUnreadDataRemains) {
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    host.settle();
    // Ten bytes at four per read give 4, 4 and 2, so three CAN_READ events follow the connected
    // one. In the list below, 1 is the connected event and 3 is CAN_READ.
    g_read_size = 4;
    peer().send(h, "0123456789");
    host.settle();
    EXPECT_EQ(g_read, "0123456789");
    EXPECT_EQ(g_seen, SocketEvents({ev(h, 1), ev(h, 3), ev(h, 3), ev(h, 3)}));
    auto reads = host.events("tcp_read");
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2]["got"], 2);
}

// With g_read_size at 0 the callback leaves the data where it is. Repeating CAN_READ at once would
// then loop forever without time moving on, so the next one comes 100 ms later: nothing at 99 ms,
// the third event at 100.
TEST_F(TcpService, ACallbackThatReadsNothingIsAskedAgainLaterWithoutSpinning) {
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    host.settle();
    peer().send(h, "abc");
    host.settle();
    EXPECT_EQ(g_seen.size(), 2u);
    host.advance(99);
    EXPECT_EQ(g_seen.size(), 2u);
    // Set before the last millisecond, so the repeated event is the one that reads the data.
    g_read_size = 100;
    host.advance(1);
    EXPECT_EQ(g_read, "abc");
    EXPECT_EQ(g_seen.size(), 3u);
}

TEST_F(TcpService, ReadsNeverBlock) {
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    host.settle();
    char buf[8];
    // On an open connection 0 means that nothing has arrived yet, not that the peer has closed; -1
    // is kept for a handle the service does not know.
    EXPECT_EQ(tcp().read(h, buf, sizeof buf), 0);
    EXPECT_EQ(tcp().read(h + 100, buf, sizeof buf), -1);
}

TEST_F(TcpService, ThePeersCloseAndResetComeAfterItsData) {
    // Both rounds share one host, so the globals are cleared again here and the first connection
    // is closed before the second is opened.
    for (bool reset : {false, true}) {
        g_seen.clear();
        g_read.clear();
        g_read_size = 3;
        int32_t h = tcp().connect("h", 80, 1, on_tcp);
        host.settle();
        peer().send(h, "abcdef");
        // The end is scripted while all six bytes are still unread. Two reads of three must come
        // first, and only then the closed or broken event; delivered earlier, it would cost the
        // launcher the tail of a download.
        reset ? peer().reset(h) : peer().close(h);
        host.settle();
        EXPECT_EQ(g_read, "abcdef");
        int32_t end = reset ? VM_TCP_EVT_PIPE_BROKEN : VM_TCP_EVT_PIPE_CLOSED;
        EXPECT_EQ(g_seen, SocketEvents({ev(h, 1), ev(h, 3), ev(h, 3), ev(h, end)})) << reset;
        peer().send(h, "late");
        host.settle();
        EXPECT_EQ(g_seen.size(), 4u) << "nothing after the end";
        tcp().close(h);
    }
}

TEST_F(TcpService, NothingIsDeliveredForAConnectionClosedMeanwhile) {
    // The connect, the data and the peer's close are all waiting when the launcher closes the
    // handle, as the loop has not run yet. Delivery therefore has to check that the connection is
    // still open, not just that an event was queued.
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    peer().send(h, "data");
    peer().close(h);
    tcp().close(h);
    host.settle();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(peer().last().shut);
    tcp().close(h); // again, and an unknown handle: harmless
    tcp().close(12345);
    EXPECT_EQ(host.events("tcp_close").back()["known"], false);
}

TEST_F(TcpService, ACappedWriteTakesWhatItCanAndCanWriteFollows) {
    // The cap limits a single write, so 10 bytes asked for give 4 taken. The short count is what
    // brings CAN_WRITE; the later write of exactly 4 is taken whole and brings none.
    host.rt().profile.faults_write_cap = 4;
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    host.settle();
    EXPECT_EQ(tcp().write(h, "0123456789", 10), 4);
    EXPECT_EQ(peer().last().received, "0123");
    host.settle();
    EXPECT_EQ(g_seen.back(), ev(h, VM_TCP_EVT_CAN_WRITE));
    EXPECT_EQ(tcp().write(h, "4567", 4), 4);
    host.settle();
    EXPECT_EQ(g_seen.back(), ev(h, VM_TCP_EVT_CAN_WRITE)) << "no new CAN_WRITE for a whole write";
    // The last event would look the same if a second CAN_WRITE had come, so the count is what
    // proves it: connected and one CAN_WRITE.
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(TcpService, AFullSocketTakesNothingUntilItDrains) {
    // Unlike the cap, the room is used up across writes: the first takes 5, the next finds none
    // and gives 0, which is not an error. CAN_WRITE then waits for the drain and does not come
    // with the next settle.
    peer().set_write_room(5);
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    host.settle();
    EXPECT_EQ(tcp().write(h, "0123456789", 10), 5);
    EXPECT_EQ(tcp().write(h, "56789", 5), 0);
    host.settle();
    EXPECT_EQ(g_seen.size(), 1u);
    peer().drain(h);
    host.settle();
    EXPECT_EQ(g_seen.back(), ev(h, VM_TCP_EVT_CAN_WRITE));
    EXPECT_EQ(peer().last().received, "01234");
}

TEST_F(TcpService, WritesBeforeTheConnectOrOnUnknownHandlesFail) {
    // Hold leaves the connect unanswered until accept, so h is a real handle that is not connected
    // yet. Writing to it fails with -1, as it does for a handle that does not exist.
    peer().answer_connects({host::net::ScriptedPeer::Answer::Hold});
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    EXPECT_EQ(tcp().write(h, "x", 1), -1);
    EXPECT_EQ(tcp().write(h + 1, "x", 1), -1);
    peer().accept(h);
    host.settle();
    EXPECT_EQ(tcp().write(h, "x", 1), 1);
}

TEST_F(TcpService, AnExitAskedForInATcpCallbackIsHonouredAfterIt) {
    int32_t h = tcp().connect("h", 80, 1, on_tcp);
    // Set before the loop runs, so the connected event, which comes first, already asks for the
    // exit while the peer's data is still waiting.
    g_exit_on_event = true;
    peer().send(h, "x");
    host.settle();
    EXPECT_TRUE(host.rt().app.ended());
    EXPECT_EQ(host.events("exit").back()["reason"], "exit_app");
    EXPECT_EQ(tcp().open_count(), 0u) << "the run's end closes every connection";
    EXPECT_TRUE(peer().last().shut);
}

} // namespace tcp_service_test
