// The launcher's origin check of a module file on the host's drives, with the key from
// the resource "sm.pub".
#include "storage/module_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vm_platform.h"
#include "storage/drive_folders.h"
#include "storage/signed_module.h"
#include "support/test_host.h"

namespace {

using Lines = std::vector<std::string>;
using test::DriveFolders;
using namespace test::signed_module;

const char MODULE_PATH[] = "E:\\mre\\vesksm.vsm";

class ModuleTrust : public ::testing::Test {
  protected:
    ModuleTrust() : host(folders.profile()) {
        host.rt().res_dir = folders.res;
        host.start();
        DriveFolders::write(folders.res / "sm.pub", public_key_text(signer));
    }
    ~ModuleTrust() override {
        EXPECT_EQ(host.rt().files.open_count(), 0u) << "a file was left open";
        EXPECT_EQ(host.rt().heap.live_blocks(), 0u) << "the key resource was not freed";
    }

    void put_module(const std::string &bytes) {
        DriveFolders::write(folders.card / "mre/vesksm.vsm", bytes);
    }

    DriveFolders folders;
    test::TestHost host;
    const Signer signer = make_signer(3, 0x40);
    // Larger than many read chunks, so the payload is read in pieces.
    const std::string payload = std::string(200 * 1024 + 3, 'm');
};

TEST_F(ModuleTrust, AcceptsAModuleSignedWithTheResourceKey) {
    put_module(module_file(payload, good_text(signer, payload)));
    EXPECT_EQ(module_origin_ok(MODULE_PATH), 1);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(ModuleTrust, RefusesAndLogsTheReason) {
    std::string good = module_file(payload, good_text(signer, payload));
    std::string tampered = good;
    tampered[4096] = 'M';
    const Signer other = make_signer(4, 0x50);
    struct Case {
        std::string module;
        const char *line;
    };
    const Case cases[] = {
        {tampered, "module check: signature does not verify"},
        {payload, "module check: no signature block"},
        {module_file(payload, good_text(other, payload)), "module check: key id does not match"},
        {"", "module check: empty file"},
    };
    for (const Case &c : cases) {
        host.clear_log();
        put_module(c.module);
        EXPECT_EQ(module_origin_ok(MODULE_PATH), 0) << c.line;
        EXPECT_EQ(host.messages(), Lines({c.line}));
    }
}

TEST_F(ModuleTrust, AMissingFileIsRefused) {
    EXPECT_EQ(module_origin_ok(MODULE_PATH), 0);
    EXPECT_EQ(module_origin_ok(nullptr), 0);
    EXPECT_EQ(host.messages(),
              Lines({"module check: file read failed", "module check: file read failed"}));
}

TEST_F(ModuleTrust, NothingIsValidWithoutAUsableKey) {
    put_module(module_file(payload, good_text(signer, payload)));
    DriveFolders::write(folders.res / "sm.pub", "untrusted comment: not a key\n");
    EXPECT_EQ(module_origin_ok(MODULE_PATH), 0);
    EXPECT_EQ(host.messages(), Lines({"module check: public key does not parse"}));

    host.clear_log();
    HOST_OP(host.ops(), vm_load_resource, [](const char *, int32_t *size) -> uint8_t * {
        *size = 0;
        return nullptr;
    });
    vm_platform_forget_ops();
    EXPECT_EQ(module_origin_ok(MODULE_PATH), 0);
    EXPECT_EQ(host.messages(), Lines({"module check: no public key"}));
}

} // namespace
