// The phone's conditions changed during a run: the SIM and the card as the platform reports
// them, the network down and up (connects refused, open connections broken) and the drives'
// free space low, each traced.
#include "app/conditions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/scripted_peer.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/test_host.h"
#include "support/ucs2.h"

namespace phone_conditions_test {

using host::Condition;

// One entry per socket event, "handle:event", with any bytes read for that event appended. It is a
// global because on_socket is a plain function with no test object to reach, so the fixture has to
// clear it before each test.
std::vector<std::string> g_socket;
// While false, on_socket still records a can-read event but leaves the data waiting in the
// connection, which is how a test gets unread bytes.
bool g_socket_reads = true;

// Reads one byte at a time until read returns something other than 1, so one event drains all that
// is waiting. The bytes join the entry just pushed: "hi" arriving on handle 7 as event 3 gives
// "7:3hi".
void on_socket(int32_t handle, int32_t event) {
    g_socket.push_back(std::to_string(handle) + ":" + std::to_string(event));
    if (event == VM_TCP_EVT_CAN_READ && g_socket_reads) {
        char byte = 0;
        while (host::runtime().tcp.read(handle, &byte, 1) == 1) {
            g_socket.back() += byte;
        }
    }
}

// Runs the host on its own drive folders and starts it before each test body, so a test changes
// conditions on a phone already running.
class PhoneConditions : public ::testing::Test {
  protected:
    PhoneConditions() {
        g_socket.clear();
        g_socket_reads = true;
        host.start();
    }
    // Schedules the action for the present tick and settles, so its effects can be checked on the
    // next line without moving the clock on. A failed ASSERT_TRUE leaves only this helper: the
    // test goes on, with the action neither scheduled nor settled.
    void now(const char *action) {
        std::string error;
        ASSERT_TRUE(host.rt().inputs.schedule(host.rt().scheduler.now(), action, &error)) << error;
        host.settle();
    }
    host::PhoneConditions &conditions() { return host.rt().conditions; }
    host::net::ScriptedPeer &peer() { return host.rt().tcp.scripted_peer(); }
    uint32_t free_on(const char *drive) { return vm_get_disk_free_space(test::wide(drive).data()); }
    // Returns the count the platform reports as written, which may be less than was asked for. The
    // file is closed either way, and stays on the drive taking up space for the checks that
    // follow.
    int32_t write_to(const std::string &path, size_t bytes) {
        int32_t handle = vm_file_open(test::wide(path).data(), VM_MODE_CREATE_ALWAYS_WRITE, 1);
        const std::string data(bytes, 'x');
        uint32_t written = 0;
        vm_file_write(handle, data.data(), static_cast<uint32_t>(data.size()), &written);
        vm_file_close(handle);
        return static_cast<int32_t>(written);
    }

    // Must stay declared before host: members are built in order and destroyed in reverse, so the
    // profile exists when host is made from it and the folders outlast the host.
    test::DriveFolders drives;
    test::TestHost host{drives.profile()};
};

TEST_F(PhoneConditions, TheSimAndTheCardComeAndGoAsThePlatformReportsThem) {
    EXPECT_EQ(vm_has_sim_card(), 1);
    EXPECT_NE(vm_get_imsi(), nullptr);
    now("sim-out");
    EXPECT_EQ(vm_has_sim_card(), 0);
    EXPECT_EQ(vm_get_imsi(), nullptr) << "no SIM, no IMSI";
    EXPECT_FALSE(conditions().is_on(Condition::Sim));
    now("sim-in");
    EXPECT_EQ(vm_has_sim_card(), 1);
    now("card-out");
    EXPECT_EQ(vm_get_removeable_driver(), -1);
    EXPECT_FALSE(conditions().is_on(Condition::Card));
    now("card-out"); // again: traced, nothing changes
    now("card-in");
    EXPECT_EQ(vm_get_removeable_driver(), 'E');
    std::vector<std::string> traced;
    for (const auto &change : host.events("condition")) {
        traced.push_back(change["name"].get<std::string>() + " " +
                         change["state"].get<std::string>() +
                         (change["changed"].get<bool>() ? "" : " (as it was)"));
    }
    EXPECT_EQ(traced, (std::vector<std::string>{"sim out", "sim in", "card out",
                                                "card out (as it was)", "card in"}));
}

TEST_F(PhoneConditions, APhoneWithoutACardDriveHasNoCardToPutIn) {
    // Cleared after the host has started, so the check below also shows that the card's state
    // follows the profile as it is now.
    host.rt().profile.drive_e.clear();
    EXPECT_FALSE(conditions().is_on(Condition::Card));
    now("card-in");
    EXPECT_FALSE(conditions().is_on(Condition::Card));
    EXPECT_EQ(host.events("condition").at(0)["changed"], false);
}

// Down, an open connection breaks at once (what it had not read is gone with it) and a new
// connect fails as a refused one does; up again, connects go through.
TEST_F(PhoneConditions, TheNetworkDownBreaksWhatIsOpenAndRefusesNewConnects) {
    g_socket_reads = false;
    const int32_t open = host.rt().tcp.connect("store.example", 80, VM_TCP_APN_WAP, on_socket);
    host.settle();
    peer().send("unread");
    host.settle();
    now("net-down");
    // A full second with the data still unread gives any further event time to show up; the exact
    // list below would then fail.
    host.advance(1000);
    const std::string h = std::to_string(open);
    EXPECT_EQ(g_socket, (std::vector<std::string>{h + ":1", h + ":3", h + ":4"}))
        << "connected, data not read, then broken; it is not asked to read again";
    g_socket_reads = true;
    char byte = 0;
    EXPECT_EQ(host.rt().tcp.read(open, &byte, 1), 0) << "the unread bytes went with it";
    EXPECT_FALSE(host.rt().tcp.network_up());
    const int32_t refused = host.rt().tcp.connect("store.example", 80, VM_TCP_APN_WAP, on_socket);
    EXPECT_GT(refused, 0) << "a handle at once, as ever";
    host.settle();
    EXPECT_EQ(g_socket.back(),
              std::to_string(refused) + ":" + std::to_string(VM_TCP_EVT_HOST_NOT_FOUND));
    auto failed = host.events("tcp_connect_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["cause"], "refused");
    EXPECT_EQ(failed[0]["why"], "the network is down");
    EXPECT_EQ(host.rt().tcp.counters().refused, 1u);
    EXPECT_EQ(peer().connections().size(), 1u) << "the refused connect reached no peer";
    now("net-up");
    const int32_t again = host.rt().tcp.connect("store.example", 80, VM_TCP_APN_WAP, on_socket);
    host.settle();
    EXPECT_EQ(g_socket.back(), std::to_string(again) + ":" + std::to_string(VM_TCP_EVT_CONNECTED));
    // Broken and refused handles are closed here just like the live one.
    for (int32_t handle : {open, refused, again}) {
        host.rt().tcp.close(handle);
    }
}

// A connect still under way when the network goes down fails like one made after.
TEST_F(PhoneConditions, AConnectUnderWayWhenTheNetworkGoesDownFails) {
    // Holding the answer keeps the connect pending, so net-down meets it half way. The single
    // event expected below also shows that no connected event came first.
    peer().answer_connects({host::net::ScriptedPeer::Answer::Hold});
    const int32_t pending = host.rt().tcp.connect("store.example", 80, VM_TCP_APN_NET, on_socket);
    now("net-down");
    EXPECT_EQ(g_socket, (std::vector<std::string>{std::to_string(pending) + ":" +
                                                  std::to_string(VM_TCP_EVT_HOST_NOT_FOUND)}));
    host.rt().tcp.close(pending);
}

// Low, each drive has 100 KiB left from what it holds now, says so, and takes no more; back,
// it has what it had.
TEST_F(PhoneConditions, TheSpaceLowLeavesEachDriveAHundredKibibytes) {
    static_assert(host::PhoneConditions::kLowFreeSpaceBytes == 100 * 1024);
    // Puts something on the card first, so the 100 KiB free has to be counted on top of these 5000
    // bytes and not as the size of the whole drive.
    ASSERT_EQ(write_to("E:\\old", 5000), 5000);
    host.rt().profile.storage_free_c = 5'000'000;
    const uint32_t card_before = free_on("E");
    now("space-low");
    EXPECT_TRUE(conditions().is_on(Condition::Space));
    EXPECT_EQ(free_on("E"), 100u * 1024);
    EXPECT_EQ(free_on("C"), 100u * 1024);
    EXPECT_EQ(write_to("E:\\new", 60 * 1024), 60 * 1024);
    EXPECT_EQ(free_on("E"), 40u * 1024);
    // 100 KiB less the 60 KiB just written leaves 40 KiB, so only 40 of these 60 KiB fit.
    EXPECT_EQ(write_to("E:\\more", 60 * 1024), 40 * 1024) << "the write comes up short";
    EXPECT_EQ(free_on("E"), 0u);
    now("space-ok");
    EXPECT_FALSE(conditions().is_on(Condition::Space));
    EXPECT_EQ(free_on("C"), 5'000'000u);
    // Not compared with card_before, since 100 KiB of new files have gone onto the card in
    // between.
    EXPECT_NE(free_on("E"), 0u);
    EXPECT_FALSE(host.rt().profile.storage_size_e) << "the card's size as it was: none";
    EXPECT_NE(card_before, 0u);
}

// A drive that had less room than that keeps the little it had.
TEST_F(PhoneConditions, TheSpaceLowNeverGivesADriveMoreRoom) {
    // 300 bytes is well under the 100 KiB limit, so the low state has to keep the smaller figure,
    // and ending it must bring back the same 300.
    host.rt().profile.storage_free_c = 300;
    now("space-low");
    EXPECT_EQ(free_on("C"), 300u);
    now("space-ok");
    EXPECT_EQ(host.rt().profile.storage_free_c, 300);
}

} // namespace phone_conditions_test
