// The module check against the version record: a module older than the recorded version is
// refused wherever it is checked, the same version and newer ones pass, and the record moves
// only when a module is installed.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "module_check/module_acceptance.h"
#include "module_check/module_trust.h"
#include "module_check/version_record.h"
#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"
#include "support/trusting_host.h"

namespace module_rollback_test {

using Lines = std::vector<std::string>;
using test::DriveFolders;
namespace sm = test::signed_module;

using sm::MODULE_PATH;

// Takes the place of vm_file_rename to play a move that fails; the files stay where they were.
int32_t refused_rename(const vm_wchar *, const vm_wchar *) {
    return -1;
}

// A platform that takes every module file, the store's key as "sm.pub", and the card's
// mre folder. Public, so the table's set-up steps can use it.
class Rollback : public ::testing::Test {
  public:
    Rollback() : host(folders.profile()), signer(sm::make_signer(7, 0x40)) {
        // The folder has to be there before the tests put a module into common.
        std::filesystem::create_directories(folders.card / "mre/common");
        test::start_trusting(host, folders, signer);
    }
    // Runs after each test while host still exists, so a check or an install that leaves a file
    // open on any path fails that test.
    ~Rollback() override { EXPECT_EQ(host.rt().files.open_count(), 0u) << "a file was left open"; }

    // A module signed with this trusted comment ("" for the default, which has no version).
    std::string module(const std::string &payload, const std::string &comment) const {
        return sm::module_file(payload, comment.empty()
                                            ? sm::good_text(signer, payload)
                                            : sm::text_with_comment(signer, payload, comment));
    }
    // The tests call this again to compare with what lies on the card, so the same number must
    // give the same bytes each time, signature included.
    std::string version(uint32_t n) const {
        return module("store " + std::to_string(n), "version=" + std::to_string(n) + " store");
    }
    void put(const char *file, const std::string &bytes) {
        DriveFolders::write(folders.card / "mre" / file, bytes);
    }
    std::optional<std::string> card(const char *file) const {
        return DriveFolders::read(folders.card / "mre" / file);
    }
    std::string record_bytes(uint32_t n) const {
        uint8_t bytes[VERSION_RECORD_SIZE];
        version_record_encode(n, bytes);
        return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
    }
    // Leaves out the lines that begin with the prefix, for tests that do not care about one kind
    // of line.
    Lines logged_without(const std::string &prefix) const {
        Lines out;
        for (const std::string &line : host.messages()) {
            if (line.rfind(prefix, 0) != 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    DriveFolders folders;
    test::TestHost host;
    sm::Signer signer;
};

// One row of the table below. The set-up takes the fixture as an argument, so the rows can be
// built from lambdas without captures.
struct RecordCase {
    const char *what;
    std::function<void(Rollback &)> record; // what lies on the card before the check
    std::string comment;                    // the module's trusted comment
    int32_t valid;
    Lines logged;
};

// Shared by several tests: the line has no path, so it reads the same for the module path and the
// common path.
const char OLDER_4[] = "vsm version 4 is older than the recorded 5";
const char MALFORMED[] = "E:\\mre\\vesksm.vsm refused: its version field is malformed";

TEST_F(Rollback, TheCheckRefusesAModuleOlderThanTheRecordAndNothingElse) {
    auto none = [](Rollback &) {};
    auto five = [](Rollback &t) { t.put("vesksm.ver", t.record_bytes(5)); };
    // Five bytes, the magic and the first byte of the version, so the record breaks off inside its
    // number.
    auto damaged = [](Rollback &t) { t.put("vesksm.ver", "SMVR\x05"); };
    // The record of 5 written and the power cut before the rename: only the new copy is there.
    auto cut_before_rename = [](Rollback &t) {
        // A whole record of 3 comes first, so that the write of 5 has an older file to replace.
        ASSERT_EQ(version_record_write(3), 1);
        HOST_OP(t.host.ops(), vm_file_rename, refused_rename);
        vm_platform_forget_ops();
        // The write reports 0 because its last step, the rename, is refused.
        ASSERT_EQ(version_record_write(5), 0);
        // Brings back the working rename. It also replaces the answer for the module's tag, so
        // that one is set again right after.
        host::install_host_ops(t.host.ops());
        HOST_OP(t.host.ops(), vm_get_vm_tag,
                [](const vm_wchar *, int32_t, void *, int32_t *) -> int32_t { return 1; });
        vm_platform_forget_ops();
        // The old record of 3 is gone and 5 exists only as vesksm.ver.new. Refusing version 4
        // later shows that the new copy is read, as 4 would pass against 3.
        ASSERT_FALSE(t.card("vesksm.ver"));
    };
    // A module without a version counts as 0, so it passes without a record and fails against 5.
    // "05" and two version fields are malformed, not read as a number, and are refused even
    // without a record. A damaged record holds nothing back, so version 4 passes.
    const RecordCase cases[] = {
        {"no record, unversioned", none, "", 1, {}},
        {"no record, version 5", none, "version=5", 1, {}},
        {"record 5, version 4", five, "version=4 store", 0, {OLDER_4}},
        {"record 5, version 5", five, "store version=5", 1, {}},
        {"record 5, version 6", five, "version=6", 1, {}},
        {"record 5, unversioned", five, "", 0, {"vsm version 0 is older than the recorded 5"}},
        {"record 5, a malformed version", five, "version=05", 0, {MALFORMED}},
        {"no record, a malformed version", none, "version=1 version=2", 0, {MALFORMED}},
        {"a damaged record, version 4",
         damaged,
         "version=4",
         1,
         {"vesksm.ver is damaged, treated as absent"}},
        {"cut before the rename, version 4", cut_before_rename, "version=4", 0, {OLDER_4}},
        {"cut before the rename, version 5", cut_before_rename, "version=5", 1, {}},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are removed, since the cut case leaves only the .new copy and a leftover
        // would count as the next case's record.
        std::filesystem::remove(folders.card / "mre/vesksm.ver");
        std::filesystem::remove(folders.card / "mre/vesksm.ver.new");
        c.record(*this);
        put("vesksm.vsm", module("payload", c.comment));
        // Cleared after the set-up, whose own record writes may log.
        host.clear_log();
        size_t writes = host.events("file_open").size();
        // Not 0, so the 0 expected after a refusal must have been written by the check.
        uint32_t got = 99;
        EXPECT_EQ(is_valid_module_with_version(MODULE_PATH, &got), c.valid);
        EXPECT_EQ(host.messages(), c.logged);
        EXPECT_EQ(host.events("file_open").size(), writes) << "a check writes nothing";
        if (c.valid == 1) {
            SignedVersion signed_version{};
            // Reads the number from the signature directly, so the version given out is compared
            // with what was signed and not with the table.
            ASSERT_EQ(module_origin_check(MODULE_PATH, &signed_version), MODULE_SIG_OK);
            EXPECT_EQ(got, signed_version.number);
        } else {
            EXPECT_EQ(got, 0u);
        }
        // Comes after the log was compared, because a refused module logs its line a second time
        // here.
        EXPECT_EQ(is_valid_module(MODULE_PATH), c.valid);
    }
}

TEST_F(Rollback, OnlyAVerifiedSignatureGivesAVersion) {
    std::string forged = version(9);
    // The text put in is as long as the one taken out, so the layout holds and the payload is
    // untouched. Only the signature over the trusted comment fails, hence the global result.
    forged.replace(forged.find("version=9"), 9, "version=8"); // the trusted comment changed
    put("vesksm.vsm", forged);
    // Filled with a plausible answer first, so a failed check has to reset the field, the number
    // and the digest.
    SignedVersion signed_version{MODULE_VERSION_FOUND, 7, {1, 2}};
    EXPECT_EQ(module_origin_check(MODULE_PATH, &signed_version), MODULE_SIG_BAD_GLOBAL_SIGNATURE);
    EXPECT_EQ(signed_version.field, MODULE_VERSION_NONE);
    EXPECT_EQ(signed_version.number, 0u);
    const std::string no_digest(MODULE_SIG_DIGEST_BYTES, '\0');
    auto digest = [](const SignedVersion &v) {
        return std::string(reinterpret_cast<const char *>(v.digest), sizeof v.digest);
    };
    EXPECT_EQ(digest(signed_version), no_digest);
    put("vesksm.vsm", version(9));
    EXPECT_EQ(module_origin_check(MODULE_PATH, &signed_version), MODULE_SIG_OK);
    EXPECT_EQ(signed_version.field, MODULE_VERSION_FOUND);
    EXPECT_EQ(signed_version.number, 9u);
    // The digest tells signed files apart: the same file gives the same, a new comment another.
    const std::string nine = digest(signed_version);
    EXPECT_NE(nine, no_digest);
    ASSERT_EQ(module_origin_check(MODULE_PATH, &signed_version), MODULE_SIG_OK);
    EXPECT_EQ(digest(signed_version), nine);
    // Still version 9, so the number cannot tell this file from the one before; the digest does.
    put("vesksm.vsm", module("payload", "version=9 rebuilt"));
    ASSERT_EQ(module_origin_check(MODULE_PATH, &signed_version), MODULE_SIG_OK);
    EXPECT_NE(digest(signed_version), nine);
}

TEST_F(Rollback, InstallingAModuleRecordsItsVersionOnceItIsInPlace) {
    put("vesksm.tmp", version(5));
    EXPECT_EQ(install_module("E:\\mre\\vesksm.tmp", 5), 0);
    EXPECT_EQ(card("vesksm.vsm"), version(5));
    EXPECT_EQ(card("vesksm.ver"), record_bytes(5));
    // The rename comes before the record. The other way round, a failed move would leave a record
    // that is ahead of the module in place.
    EXPECT_EQ(host.messages(), Lines({"vm_file_rename:0", "vesksm.ver: version 5 recorded"}));

    // A module that did not take the module path's place moves nothing.
    HOST_OP(host.ops(), vm_file_rename, refused_rename);
    vm_platform_forget_ops();
    put("vesksm.tmp", version(6));
    // Although 6 was passed in, the record stays at 5, because the rename failed first.
    EXPECT_EQ(install_module("E:\\mre\\vesksm.tmp", 6), -1);
    EXPECT_EQ(card("vesksm.ver"), record_bytes(5));
}

TEST_F(Rollback, AnOlderCommonModuleIsLeftInPlaceAndANewerOneRaisesTheRecord) {
    put("vesksm.ver", record_bytes(5));
    put("vesksm.vsm", version(5));
    put("common/vesksm.vsm", version(4));
    // 0 does not mean that something was installed: the same value comes back when the common
    // module is left alone, so the files are checked.
    EXPECT_EQ(install_common_module(), 0);
    EXPECT_EQ(card("vesksm.vsm"), version(5));
    EXPECT_EQ(card("common/vesksm.vsm"), version(4)) << "the operator's own file stays";
    EXPECT_EQ(card("vesksm.ver"), record_bytes(5));
    EXPECT_EQ(host.messages(), Lines({OLDER_4}));
    // Refused in its own folder too, by the same record. This call logs as well, so the log is
    // cleared next.
    EXPECT_EQ(is_valid_module("E:\\mre\\common\\vesksm.vsm"), 0);

    host.clear_log();
    put("common/vesksm.vsm", version(6));
    EXPECT_EQ(install_common_module(), 0);
    EXPECT_EQ(card("vesksm.vsm"), version(6));
    // The module was moved by the rename and not copied, so the common path is empty afterwards.
    EXPECT_FALSE(card("common/vesksm.vsm"));
    EXPECT_EQ(card("vesksm.ver"), record_bytes(6));
    EXPECT_EQ(host.messages(), Lines({"vm_file_rename:0", "vesksm.ver: version 6 recorded"}));
}

// sm.pub with the signing key and its backup: one record for the phone, whichever key signed.
// A backup-signed module below what the signing key had installed is older all the same, and
// one above it moves the record on.
TEST_F(Rollback, OneRecordHoldsWhicheverKeySigned) {
    const sm::Signer backup = sm::make_signer(9, 0x60);
    DriveFolders::write(folders.res / "sm.pub",
                        sm::public_key_text(signer) + sm::public_key_text(backup));
    // The payload differs from that of version(n), so a comparison with the card also shows which
    // key's module is in place.
    auto by_backup = [&](uint32_t n) {
        const std::string payload = "backup store " + std::to_string(n);
        return sm::module_file(
            payload, sm::text_with_comment(backup, payload, "version=" + std::to_string(n)));
    };
    put("vesksm.ver", record_bytes(5));
    put("vesksm.vsm", version(5));
    put("common/vesksm.vsm", by_backup(4));
    EXPECT_EQ(install_common_module(), 0);
    EXPECT_EQ(card("vesksm.vsm"), version(5));
    // The number decides, not the key: the backup's 4 is below the 5 on record and is refused with
    // the same line.
    EXPECT_EQ(host.messages(), Lines({OLDER_4}));

    host.clear_log();
    put("common/vesksm.vsm", by_backup(6));
    EXPECT_EQ(install_common_module(), 0);
    EXPECT_EQ(card("vesksm.vsm"), by_backup(6));
    EXPECT_EQ(card("vesksm.ver"), record_bytes(6));
    EXPECT_EQ(is_valid_module(MODULE_PATH), 1);
    // This very module was in place before the backup's 6; the record has moved on and now refuses
    // it.
    put("common/vesksm.vsm", version(5));
    EXPECT_EQ(is_valid_module("E:\\mre\\common\\vesksm.vsm"), 0)
        << "the signing key's 5 is older now";
}

TEST_F(Rollback, ACommonModuleWithAMalformedVersionIsRefusedForGood) {
    put("vesksm.vsm", version(5));
    // A common module whose version cannot be read is deleted, unlike an older one, which stays on
    // the card.
    put("common/vesksm.vsm", module("common", "version=6.1"));
    EXPECT_EQ(install_common_module(), 0);
    EXPECT_EQ(card("vesksm.vsm"), version(5));
    EXPECT_FALSE(card("common/vesksm.vsm"));
    // Two lines, first the check's reason with the common path, then the deletion; the module in
    // place is not touched.
    EXPECT_EQ(host.messages(),
              Lines({"E:\\mre\\common\\vesksm.vsm refused: its version field is malformed",
                     "common vsm is invalid, delete file"}));
}

// Without a version there is no number to record, so vesksm.ver is not created and later modules
// are not held back by this install.
TEST_F(Rollback, WithoutARecordAnUnversionedCommonModuleIsInstalledAndNothingIsRecorded) {
    put("common/vesksm.vsm", module("common", ""));
    EXPECT_EQ(install_common_module(), 0);
    EXPECT_EQ(card("vesksm.vsm"), module("common", ""));
    EXPECT_FALSE(card("vesksm.ver"));
    // The rename logs its result here as well, so that line is left out and nothing else may
    // remain.
    EXPECT_EQ(logged_without("vm_file_rename:"), Lines());
}

} // namespace module_rollback_test
