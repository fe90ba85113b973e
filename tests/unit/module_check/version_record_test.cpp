// The version record "vesksm.ver": its bytes, reading and writing it on the host's drives,
// and a power cut at every step of a write, which must leave the old record or the new one.
#include "module_check/version_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "module_check/module_version.h"
#include "platform/vm_platform.h"
#include "storage/committed_record.h"
#include "storage/storage_paths.h"
#include "support/drive_folders.h"
#include "support/launcher_on_card.h"

namespace version_record_test {

using Lines = std::vector<std::string>;
using test::DriveFolders;

// Encodes a version into its record as a string. The length is passed on purpose: version 5 puts
// three zero bytes after the 05, and a conversion that stops at a zero byte would lose the rest of
// the record.
std::string record_bytes(uint32_t version) {
    uint8_t bytes[VERSION_RECORD_SIZE];
    version_record_encode(version, bytes);
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// Decodes a record and yields the version only when the decoder accepts it. The start value 12345
// is not zero, so finding 0 after a refusal proves that the decoder itself cleared the output and
// did not leave the caller's old value in it.
std::optional<uint32_t> decoded(const std::string &bytes) {
    uint32_t version = 12345;
    bool whole = version_record_decode(reinterpret_cast<const uint8_t *>(bytes.data()),
                                       static_cast<uint32_t>(bytes.size()), &version);
    if (!whole) {
        EXPECT_EQ(version, 0u) << "a damaged record gives no version";
        return std::nullopt;
    }
    return version;
}

// ---- The bytes ----

TEST(VersionRecordBytes, AreTheMagicTheVersionAndTheStandardCrc32) {
    // The nine ASCII digits are the customary test input for CRC-32. The array has no terminating
    // zero, so sizeof gives exactly the nine bytes to sum.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(committed_record_crc32(check, sizeof check), 0xCBF43926u);
    std::string five = record_bytes(5);
    // The version follows the magic with its low byte first: 5 is stored as 05 00 00 00. The
    // explicit length 8 keeps those zeros in the expected string.
    EXPECT_EQ(five.substr(0, 8), std::string("SMVR\x05\0\0\0", 8));
    uint32_t crc = committed_record_crc32(reinterpret_cast<const uint8_t *>(five.data()), 8);
    // Bytes 8 to 11 hold the check value, low byte first as well. It covers the magic and the
    // version together.
    EXPECT_EQ(five.substr(8),
              std::string({static_cast<char>(crc), static_cast<char>(crc >> 8),
                           static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)}));
    // 0 must survive the round trip as a real version, distinct from having no record. 70000 does
    // not fit in 16 bits, so it shows that the upper bytes of the field are used.
    for (uint32_t version : {0u, 1u, 5u, 70000u, MODULE_VERSION_MAX}) {
        EXPECT_EQ(decoded(record_bytes(version)), version);
    }
}

// Each case breaks the record in its own way and goes through decoded(), so every refusal is also
// checked for clearing the version.
TEST(VersionRecordBytes, AnythingButAWholeRecordIsDamaged) {
    std::string good = record_bytes(5);
    std::string flipped_version = good;
    // 5 with this bit flipped is 1, a version that is valid by itself. Only the check value can
    // tell that the record was altered.
    flipped_version[4] ^= 0x04;
    std::string flipped_check = good;
    // Here the version is intact and the damage lies in the last byte, the top byte of the check
    // value.
    flipped_check[11] ^= 0x80;
    std::string other_magic = good;
    other_magic[3] = 'r';
    // A version above what a signature can carry, with a check value that fits it.
    std::string too_high = std::string("SMVR\0\0\0\x80", 8);
    // The last four bytes read as 0x80000000. The sum is worked out afresh so that magic, length
    // and check value are all right, and the range of the version is the only reason left to
    // refuse.
    uint32_t crc = committed_record_crc32(reinterpret_cast<const uint8_t *>(too_high.data()), 8);
    // Appends the check value in the order the record uses, shifting by 0, 8, 16 and 24 bits,
    // which brings the string to its full 12 bytes.
    for (int i = 0; i < 4; ++i) {
        too_high += static_cast<char>(crc >> (8 * i));
    }
    // The length must match exactly: 11 bytes are refused, and so are 13, even though the first 12
    // of those form a good record. Twelve zero bytes have the right length and are still no
    // record.
    const std::string cases[] = {
        "",          good.substr(0, 11), good + "\n",          flipped_version, flipped_check,
        other_magic, too_high,           std::string(12, '\0')};
    for (const std::string &bytes : cases) {
        EXPECT_FALSE(decoded(bytes)) << ::testing::PrintToString(bytes);
    }
    // No data at all must be refused as well, with a null pointer and the length 0.
    uint32_t version = 9;
    EXPECT_FALSE(version_record_decode(nullptr, 0, &version));
}

// ---- On the card ----

class VersionRecord : public test::LauncherOnCard {
  protected:
    // What a read finds: the version, "none" or "damaged".
    std::string found() {
        // A start value other than 0 shows that the read clears the version whenever it finds no
        // record, be it missing or damaged.
        uint32_t version = 77;
        VersionRecordState state = version_record_read(&version);
        if (state != VERSION_RECORD_FOUND) {
            EXPECT_EQ(version, 0u);
        }
        return state == VERSION_RECORD_FOUND  ? std::to_string(version)
               : state == VERSION_RECORD_NONE ? "none"
                                              : "damaged";
    }
    // Counts the logged opens whose path contains the record's name. The test is for a part of the
    // path, so opening "vesksm.ver.new" counts too; callers compare two counts and do not rely on
    // an exact number.
    size_t record_writes() const {
        size_t n = 0;
        for (const auto &open : host.events("file_open")) {
            n += open["path"].get<std::string>().find("vesksm.ver") != std::string::npos;
        }
        return n;
    }
};

TEST_F(VersionRecord, AWriteLeavesOneWholeRecordUnderItsName) {
    EXPECT_EQ(found(), "none");
    EXPECT_EQ(version_record_write(5), 1);
    EXPECT_EQ(card("vesksm.ver"), record_bytes(5));
    EXPECT_EQ(found(), "5");
    EXPECT_EQ(version_record_write(7), 1);
    EXPECT_EQ(card("vesksm.ver"), record_bytes(7));
    // A finished write leaves no copy behind, since the rename moves it onto the record's name.
    EXPECT_FALSE(card("vesksm.ver.new"));
    EXPECT_EQ(found(), "7");
    // One above the highest version is refused with 0, and the read after it shows that the
    // refusal did not disturb the record of 7.
    EXPECT_EQ(version_record_write(MODULE_VERSION_MAX + 1), 0);
    EXPECT_EQ(found(), "7");
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(VersionRecord, TheNewCopyIsReadOnlyWhenTheRecordIsNotWhole) {
    put("vesksm.ver.new", record_bytes(9));
    EXPECT_EQ(found(), "9"); // cut between the delete and the rename
    put("vesksm.ver", record_bytes(5));
    EXPECT_EQ(found(), "5"); // cut between the commit of the copy and the delete
    // Nine bytes cannot be a whole record, so the read passes over it and takes the 9 from the
    // copy, which has been there since the first step.
    put("vesksm.ver", "SMVR torn");
    EXPECT_EQ(found(), "9");
    // Now neither file is whole, and the result is "damaged", not "none".
    put("vesksm.ver.new", "");
    EXPECT_EQ(found(), "damaged");
    // With the record gone, an empty copy is all there is. That still counts as damaged: "none" is
    // kept for a card that has neither file.
    std::filesystem::remove(folders.card / "mre/vesksm.ver");
    EXPECT_EQ(found(), "damaged");
}

TEST_F(VersionRecord, LiesInTheBuildDirectory) {
    storage_set_build(1, "abc");
    StoragePath path;
    // The folder of this build is made before the write, which then has a place to put its files.
    make_parent_dirs(get_build_path("vesksm.ver", &path));
    EXPECT_EQ(version_record_write(3), 1);
    EXPECT_EQ(DriveFolders::read(folders.card / "mre/vesk(3072851848)/vesksm.ver"),
              record_bytes(3));
    EXPECT_EQ(found(), "3");
}

// Reports failure and leaves both names as they are, so the drive looks as it would after a cut
// just before the rename.
int32_t rename_fails(const vm_wchar *, const vm_wchar *) {
    return -1;
}

TEST_F(VersionRecord, ACutBeforeTheRenameLeavesTheNewRecordAndTheNextWriteMendsIt) {
    ASSERT_EQ(version_record_write(5), 1);
    HOST_OP(host.ops(), vm_file_rename, rename_fails);
    // The platform layer keeps the address of each operation it has found. Without dropping those,
    // the write below would still call the real rename, which the first write already looked up.
    vm_platform_forget_ops();
    // The write reports failure although its data is complete: the old record is already deleted
    // and the new one lies whole under the copy's name, where a read finds it.
    EXPECT_EQ(version_record_write(7), 0);
    EXPECT_FALSE(card("vesksm.ver"));
    EXPECT_EQ(card("vesksm.ver.new"), record_bytes(7));
    EXPECT_EQ(found(), "7");

    // Puts the host's own operations back, after which the kept addresses must be dropped again.
    // The next write starts with no record and a leftover copy, and has to replace that copy.
    host::install_host_ops(host.ops());
    vm_platform_forget_ops();
    EXPECT_EQ(version_record_write(9), 1);
    EXPECT_EQ(card("vesksm.ver"), record_bytes(9));
    EXPECT_FALSE(card("vesksm.ver.new"));
}

TEST_F(VersionRecord, AShortWriteKeepsTheOldRecord) {
    ASSERT_EQ(version_record_write(5), 1);
    // Nothing reaches the file, and the short count is reported both through the pointer and as
    // the result.
    HOST_OP(host.ops(), vm_file_write,
            [](int32_t, const void *, uint32_t, uint32_t *written) -> int32_t {
                *written = 3; // the drive is full after three bytes
                return 3;
            });
    vm_platform_forget_ops();
    // A count below the record's length must stop the write before the old record is deleted, so 5
    // stays readable.
    EXPECT_EQ(version_record_write(7), 0);
    EXPECT_EQ(card("vesksm.ver"), record_bytes(5));
    EXPECT_EQ(found(), "5");
}

// ---- A power cut at every step ----

// The host's file service until the power goes: the call that meets the cut is done half (a
// file opened for writing is created empty, a write puts half its bytes) and fails, and every
// call after it fails without touching the drive. Closing still closes the host's handle.
struct PowerCut {
    int calls_left = -1; // -1: no cut
    int calls = 0;
    bool cut = false;
    // The host's own functions, taken from the table before the replacements go in. The
    // replacements call through these while there is power.
    decltype(&vm_file_open) open = nullptr;
    decltype(&vm_file_read) read = nullptr;
    decltype(&vm_file_write) write = nullptr;
    decltype(&vm_file_commit) commit = nullptr;
    decltype(&vm_file_delete) remove = nullptr;
    decltype(&vm_file_rename) rename = nullptr;

    // True when this call still goes through; false once the power is gone.
    bool powered() {
        ++calls;
        // The countdown compares first and then lowers. With calls_left = 2 the first two calls
        // pass, seeing 2 and 1, and the third sees 0 and meets the cut. Once cut is set the
        // counter is left alone, so the cut happens only once.
        if (!cut && calls_left >= 0 && calls_left-- == 0) {
            cut = true;
            half_done = true;
            return false;
        }
        half_done = false;
        return !cut;
    }
    // True only between the call that met the cut and the next call of powered(), so a replacement
    // must look at it right after powered() has returned false.
    bool half_done = false;
};
// The replacements are lambdas without captures, so they can reach their state only through a
// global.
PowerCut g_power;

// The table hands out untyped addresses. Nothing checks that Fn fits the named operation, so each
// caller has to pair the two correctly.
template <typename Fn> Fn host_op(host::OpTable &ops, const char *name) {
    return reinterpret_cast<Fn>(ops.find(name));
}

// Puts the replacements in front of the host's operations and starts the countdown anew. The table
// must hold the host's own functions at this point: called twice without restoring them in
// between, the saved pointers would be the replacements, which would then call themselves.
void cut_power_after(host::OpTable &ops, int calls) {
    g_power = PowerCut{};
    g_power.calls_left = calls;
    g_power.open = host_op<decltype(&vm_file_open)>(ops, "vm_file_open");
    g_power.read = host_op<decltype(&vm_file_read)>(ops, "vm_file_read");
    g_power.write = host_op<decltype(&vm_file_write)>(ops, "vm_file_write");
    g_power.commit = host_op<decltype(&vm_file_commit)>(ops, "vm_file_commit");
    g_power.remove = host_op<decltype(&vm_file_delete)>(ops, "vm_file_delete");
    g_power.rename = host_op<decltype(&vm_file_rename)>(ops, "vm_file_rename");
    HOST_OP(ops, vm_file_open, [](const vm_wchar *path, uint32_t mode, uint32_t binary) {
        if (g_power.powered()) {
            return g_power.open(path, mode, binary);
        }
        // Only an open that creates the file leaves a trace. An open for reading that meets the
        // cut just fails.
        if (g_power.half_done && mode == VM_MODE_CREATE_ALWAYS_WRITE) {
            vm_file_close(g_power.open(path, mode, binary)); // created, nothing in it yet
        }
        return int32_t{-1};
    });
    HOST_OP(ops, vm_file_read, [](int32_t handle, void *data, uint32_t length, uint32_t *got) {
        *got = 0;
        return g_power.powered() ? g_power.read(handle, data, length, got) : int32_t{-1};
    });
    HOST_OP(ops, vm_file_write,
            [](int32_t handle, const void *data, uint32_t length, uint32_t *written) {
                if (g_power.powered()) {
                    return g_power.write(handle, data, length, written);
                }
                // Writing the 12 bytes of a record in one call would leave 6 of them on the drive.
                // The caller is still told that nothing was written.
                if (g_power.half_done) {
                    g_power.write(handle, data, length / 2, written);
                }
                *written = 0;
                return int32_t{-1};
            });
    HOST_OP(ops, vm_file_commit, [](int32_t handle) {
        return g_power.powered() ? g_power.commit(handle) : int32_t{-1};
    });
    // Delete and rename have no half-done form here: a cut leaves the names as they were, as if
    // the call had not been made.
    HOST_OP(ops, vm_file_delete, [](const vm_wchar *path) {
        return g_power.powered() ? g_power.remove(path) : int32_t{-1};
    });
    HOST_OP(ops, vm_file_rename, [](const vm_wchar *from, const vm_wchar *to) {
        return g_power.powered() ? g_power.rename(from, to) : int32_t{-1};
    });
    vm_platform_forget_ops();
}

// One state of the card before the write. An absent optional means that the file does not exist,
// which differs from a file with damaged content.
struct StartingPoint {
    const char *name;
    std::optional<std::string> record;   // "vesksm.ver"
    std::optional<std::string> new_copy; // "vesksm.ver.new"
    const char *old;                     // what a read finds before the write
};

// For each starting state the write is repeated with the cut one call later every time, until the
// cut comes too late to hit it. That covers every replaced operation the write calls, however many
// there are.
TEST_F(VersionRecord, APowerCutAtAnyStepOfAWriteLeavesTheOldRecordOrTheNew) {
    const std::string five = record_bytes(5);
    const std::string six = record_bytes(6);
    const StartingPoint starts[] = {
        {"no record", std::nullopt, std::nullopt, "none"},
        {"a record", five, std::nullopt, "5"},
        {"only the new copy, cut before the rename", std::nullopt, five, "5"},
        {"a record and a new copy, cut before the delete", five, six, "5"},
        {"a damaged record and a whole new copy", "SMVR", five, "5"},
        {"a damaged record alone", "SMVR", std::nullopt, "damaged"},
        {"a torn new copy alone", std::nullopt, "SM", "damaged"},
    };
    for (const StartingPoint &start : starts) {
        for (int calls = 0;; ++calls) {
            SCOPED_TRACE(std::string(start.name) + ", power cut at call " + std::to_string(calls));
            // Each round starts from an empty folder, so nothing left by the previous cut or by
            // its repair can help this one.
            std::filesystem::remove_all(folders.card / "mre");
            std::filesystem::create_directories(folders.card / "mre");
            if (start.record) {
                put("vesksm.ver", *start.record);
            }
            if (start.new_copy) {
                put("vesksm.ver.new", *start.new_copy);
            }
            // Checks the starting state itself, through the host's own operations, before the
            // power is limited.
            ASSERT_EQ(found(), start.old);

            cut_power_after(host.ops(), calls);
            int32_t done = version_record_write(7);
            // Tells whether the countdown ran out during the write, which decides below whether
            // this was the last round.
            bool reached = g_power.cut;
            // The power is back: the reads and the repairing write that follow must go through the
            // host's own operations.
            host::install_host_ops(host.ops());
            vm_platform_forget_ops();

            std::string after = found();
            // No record before is as good as a damaged one: neither refuses anything.
            bool unrecorded =
                std::string(start.old) == "none" || std::string(start.old) == "damaged";
            EXPECT_TRUE(after == start.old || after == "7" ||
                        (unrecorded && (after == "none" || after == "damaged")))
                << "found " << after;
            // Success is held to a stricter rule than failure: after a 1 the new version must be
            // found. After a 0 both outcomes are allowed, as a cut at the rename leaves 7 readable
            // in the copy.
            if (done == 1) {
                EXPECT_EQ(after, "7");
            }
            // Whatever the cut left, the next write puts the record in place.
            ASSERT_EQ(version_record_write(9), 1);
            EXPECT_EQ(found(), "9");
            EXPECT_FALSE(card("vesksm.ver.new"));
            // The write finished with calls to spare, so later cuts would change nothing. This is
            // the regular way out of the loop, which has no bound of its own.
            if (!reached) {
                EXPECT_EQ(done, 1) << "a write the power did not cut succeeds";
                break;
            }
        }
    }
}

// ---- After an install ----

TEST_F(VersionRecord, AnInstallRaisesTheRecordOnlyWhenThereIsSomethingNewToKeep) {
    struct Step {
        uint32_t installed;
        bool written;
        const char *after;
    };
    // The steps share one card and run in order, each starting with the record the step before it
    // left.
    const Step steps[] = {
        {0, false, "none"}, // an unversioned module and no record: nothing to remember
        {5, true, "5"},     // the first versioned install sets it
        {5, false, "5"},    // a reinstall
        {3, false, "5"},    // never lowered
        {6, true, "6"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.installed);
        // Taken before the update, so that opens logged by earlier steps do not count as a write
        // of this one.
        size_t before = record_writes();
        host.clear_log();
        version_record_update(step.installed);
        EXPECT_EQ(record_writes() > before, step.written);
        EXPECT_EQ(found(), step.after);
        EXPECT_EQ(host.messages(), step.written
                                       ? Lines({"vesksm.ver: version " +
                                                std::to_string(step.installed) + " recorded"})
                                       : Lines());
    }
}

TEST_F(VersionRecord, AnInstallMendsADamagedRecordAndLogsAFailedWrite) {
    put("vesksm.ver", "garbage");
    // Version 0 is written here, although with no record at all it is not: a damaged record is
    // replaced whatever version is installed.
    version_record_update(0);
    EXPECT_EQ(found(), "0");
    EXPECT_EQ(host.messages(), Lines({"vesksm.ver: version 0 recorded"}));

    host.clear_log();
    // Fails every open, those for reading as well as those for writing, so the update can neither
    // learn the old version nor store the new one.
    HOST_OP(host.ops(), vm_file_open,
            [](const vm_wchar *, uint32_t, uint32_t) -> int32_t { return -1; });
    vm_platform_forget_ops();
    version_record_update(4);
    // The failure is told in one line. The raw log is needed for its number field, which the plain
    // messages checked below do not contain.
    ASSERT_EQ(host.raw_log().size(), 1u);
    EXPECT_NE(host.raw_log()[0].find("\t2\t"), std::string::npos) << "a failure of the platform";
    EXPECT_EQ(host.messages(), Lines({"fails to write vesksm.ver"}));
}

} // namespace version_record_test
