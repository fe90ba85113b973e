// The RAM a download and a module check share: one holder at a time, a check that cannot run
// while a download holds it, a download that cannot start during a check, and a download that
// gives it back before it reports its end, so the check and the next download that the
// client makes from inside that report find it free.
#include "common/shared_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/download_fixture.h"
#include "module_check/module_trust.h"
#include "support/signed_module.h"

namespace shared_buffer_test {

using namespace test::signed_module;
using test::DriveFolders;
using Lines = std::vector<std::string>;

class SharedBufferTest : public test::DownloadTest {
  protected:
    SharedBufferTest() {
        host.rt().res_dir = folders.res;
        DriveFolders::write(folders.res / "sm.pub", public_key_text(signer));
        DriveFolders::write(folders.card / "mre/vesksm.vsm", module);
    }
    Lines refusals() const {
        Lines out;
        for (const std::string &line : host.messages()) {
            if (line.rfind("shared buffer held by ", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    const Signer signer = make_signer(5, 0x30);
    const std::string payload = std::string(3 * MODULE_SIG_READ_CHUNK + 5, 'p');
    const std::string module = module_file(payload, good_text(signer, payload));
    const std::string served = std::string(5000, 's');
};

TEST_F(SharedBufferTest, OneHolderAtATimeAndOnlyTheHolderGivesItBack) {
    host.start();
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_FREE);
    EXPECT_TRUE(shared_buffer_take(SHARED_BUFFER_DOWNLOAD));
    EXPECT_TRUE(shared_buffer_take(SHARED_BUFFER_DOWNLOAD)) << "a download started again keeps it";
    EXPECT_FALSE(shared_buffer_take(SHARED_BUFFER_CHECK));
    EXPECT_FALSE(shared_buffer_take(SHARED_BUFFER_APP_START));
    shared_buffer_give(SHARED_BUFFER_CHECK);
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_DOWNLOAD) << "not the holder's to give";
    shared_buffer_give(SHARED_BUFFER_DOWNLOAD);
    EXPECT_TRUE(shared_buffer_take(SHARED_BUFFER_CHECK));
    EXPECT_FALSE(shared_buffer_take(SHARED_BUFFER_DOWNLOAD));
    EXPECT_EQ(refusals(),
              Lines({"shared buffer held by the download: the module check cannot start",
                     "shared buffer held by the download: the application start "
                     "cannot start",
                     "shared buffer held by the module check: the download cannot "
                     "start"}));
}

TEST_F(SharedBufferTest, ACheckCannotRunWhileADownloadHoldsTheBufferAndRunsOnceItEnds) {
    start(); // the server has not answered yet
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_DOWNLOAD);
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_CRYPTO_UNAVAILABLE);
    EXPECT_FALSE(module_refusal_is_definite(MODULE_SIG_CRYPTO_UNAVAILABLE)) << "nothing judged";
    EXPECT_EQ(refusals(),
              Lines({"shared buffer held by the download: the module check cannot start"}));
    EXPECT_EQ(DriveFolders::read(folders.card / "mre/vesksm.vsm"), module);

    reply(partial(served, 0));
    ASSERT_EQ(events().back(), DOWNLOAD_COMPLETED);
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_FREE);
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_OK);
}

TEST_F(SharedBufferTest, ADownloadDoesNotStartDuringACheck) {
    host.start();
    ASSERT_TRUE(shared_buffer_take(SHARED_BUFFER_CHECK)); // as a check holds it while it runs
    http_download(test::kUrl, test::kPath, record, 1);
    host.settle();
    EXPECT_EQ(events(), std::vector<DownloadEvent>({DOWNLOAD_STORAGE_FAILED}));
    EXPECT_TRUE(host.events("tcp_connect").empty()) << "no request goes out";
    EXPECT_EQ(refusals(),
              Lines({"shared buffer held by the module check: the download cannot start"}));
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_CHECK);

    shared_buffer_give(SHARED_BUFFER_CHECK);
    http_download(test::kUrl, test::kPath, record, 1);
    host.settle();
    EXPECT_EQ(host.events("tcp_connect").size(), 1u);
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_DOWNLOAD);
}

// The client checks the file from inside DOWNLOAD_COMPLETED and starts the next download from
// inside it, as the launcher does with a file it refuses.
TEST_F(SharedBufferTest, ACompletedDownloadIsFreeToCheckAndToStartAgainFromItsReport) {
    std::vector<SharedBufferUser> holders;
    std::vector<ModuleSigResult> checks;
    on_event() = [&](DownloadEvent event) {
        if (event != DOWNLOAD_COMPLETED) {
            return;
        }
        holders.push_back(shared_buffer_holder());
        checks.push_back(module_origin_check(MODULE_PATH));
        if (checks.size() == 1) {
            http_download(test::kUrl, test::kPath, record, 0);
        }
    };
    start();
    reply(partial(served, 0));
    EXPECT_EQ(holders, std::vector<SharedBufferUser>({SHARED_BUFFER_FREE}));
    EXPECT_EQ(checks, std::vector<ModuleSigResult>({MODULE_SIG_OK}));
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_DOWNLOAD) << "the next download holds it";
    EXPECT_EQ(host.events("tcp_connect").size(), 2u);
    reply(partial(served, 0));
    EXPECT_EQ(holders, std::vector<SharedBufferUser>({SHARED_BUFFER_FREE, SHARED_BUFFER_FREE}));
    EXPECT_EQ(shared_buffer_holder(), SHARED_BUFFER_FREE);
    EXPECT_TRUE(refusals().empty());
}

// Every end after which only the client's next paint starts a download frees the buffer before
// it is reported, so that the check of that paint can run.
TEST_F(SharedBufferTest, ADownloadStoppedByStorageGivesTheBufferBackBeforeItSaysSo) {
    host.rt().profile.storage_read_only_e = true;
    std::vector<SharedBufferUser> holders;
    on_event() = [&](DownloadEvent event) {
        if (event == DOWNLOAD_STORAGE_FAILED) {
            holders.push_back(shared_buffer_holder());
        }
    };
    start();
    EXPECT_EQ(holders, std::vector<SharedBufferUser>({SHARED_BUFFER_FREE}));
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_OK);
}

// Fails the allocation of the URL's copy while set.
bool g_no_room_for_the_url = false;
void *malloc_without_url_room(uint32_t size) {
    return g_no_room_for_the_url && size == sizeof test::kUrl ? nullptr
                                                              : host::runtime().heap.allocate(size);
}

TEST_F(SharedBufferTest, ADownloadGivenUpGivesTheBufferBackBeforeItsLastFailure) {
    std::vector<SharedBufferUser> holders;
    on_event() = [&](DownloadEvent event) {
        if (event == DOWNLOAD_FAILED && seen().back().over) {
            holders.push_back(shared_buffer_holder());
        }
    };
    HOST_OP(host.ops(), vm_malloc, malloc_without_url_room);
    g_no_room_for_the_url = true; // a URL that cannot be kept
    start();
    g_no_room_for_the_url = false;
    EXPECT_EQ(holders, std::vector<SharedBufferUser>({SHARED_BUFFER_FREE}));

    // Every connect refused, up to the last retry.
    host.rt().profile.faults_connect.assign(HTTP_CREATE_RETRY_MAX + 2, VM_TCP_ERR_CREATE_FAILED);
    http_download(test::kUrl, test::kPath, record, 1);
    host.advance((HTTP_CREATE_RETRY_MAX + 1) * (HTTP_CREATE_RETRY_MAX + 2) / 2 *
                 HTTP_CREATE_RETRY_STEP_MS); // each retry waits a step longer than the last
    EXPECT_EQ(holders, std::vector<SharedBufferUser>({SHARED_BUFFER_FREE, SHARED_BUFFER_FREE}));
    EXPECT_EQ(module_origin_check(MODULE_PATH), MODULE_SIG_OK);
}

} // namespace shared_buffer_test
