// The host's shared modules with the real sample store module: loading from a host module
// file, the entries and what the sample does with them, unloading, every refusal, injected
// load results, and the tags of a module file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "host/modules/module_host_fixture.h"
#include "module/store_module.h"

namespace module_host_test {

namespace fs = std::filesystem;
namespace hm = host::modules;

using test::kModule;
using test::sample_bytes;
using test::wide;
using ModuleHost = test::ModuleHostTest;

// The loop over 1 to 4 and the loop after it fix the range of entry indexes, and the last part
// fixes what is left of a handle once it is unloaded: no entry, and a failing second unload.
TEST_F(ModuleHost, LoadsTheSampleAndHandsOutItsFourEntries) {
    int32_t handle = load(kModule);
    ASSERT_GT(handle, 0);
    // last gives the newest event of that name, so it has to be taken before another load adds its
    // own sm_load event.
    nlohmann::json loaded = last("sm_load");
    EXPECT_EQ(loaded["path"], kModule);
    EXPECT_EQ(loaded["result"], handle);
    EXPECT_EQ(loaded["entries"], nlohmann::json({1, 2, 3, 4}));
    EXPECT_EQ(loaded["file_bytes"], sample_bytes().size());

    for (int32_t index : {1, 2, 3, 4}) {
        EXPECT_NE(vm_sm_get_func_entry(handle, index), nullptr) << index;
    }
    // 0 and 5 lie just outside the range 1 to 4, and -1 stands for a negative index. Each answers
    // null while the handle itself is still good.
    for (int32_t index : {0, 5, -1}) {
        EXPECT_EQ(vm_sm_get_func_entry(handle, index), nullptr) << index;
    }
    // A handle that was not given out answers null just as a bad index does, and the lookup is
    // still traced, with found false.
    EXPECT_EQ(vm_sm_get_func_entry(handle + 1, 1), nullptr);
    EXPECT_EQ(last("sm_entry")["found"], false);

    EXPECT_EQ(vm_sm_unload(handle), 0);
    EXPECT_EQ(last("sm_unload")["result"], 0);
    EXPECT_EQ(vm_sm_get_func_entry(handle, 1), nullptr);
    // A second unload is told apart from the first by its result. It must not answer 0 again, nor
    // bring the loaded count below zero.
    EXPECT_EQ(vm_sm_unload(handle), hm::kErrBadHandle);
    EXPECT_EQ(hm::module_host().loaded_count(), 0u);
}

// The report of the start comes before the script's commands, the report of the exit ends them,
// and the place in the script outlives the unload.
TEST_F(ModuleHost, TheSampleReportsItsStartAndExitAroundItsScript) {
    fs::path script = folders.root / "module.script";
    test::DriveFolders::write(script, "# two commands\n0 run:E:\\app.vxp\n\n500 sm:reload\r\n");
    host.rt().profile.module_script = script.string();

    int32_t handle = load(kModule);
    EXPECT_EQ(command(handle), ""); // not started yet
    call(handle, 1);
    EXPECT_EQ(last("module_script")["commands"], 2);
    EXPECT_EQ(last("sm_call")["arg"], 1);
    // The first script command has delay 0 and is due at once, yet the start report is handed out
    // before it.
    EXPECT_EQ(command(handle), "sm:started");
    EXPECT_EQ(command(handle), "run:E:\\app.vxp");
    EXPECT_EQ(last("sm_call")["command"], "run:E:\\app.vxp");
    call(handle, 4);
    call(handle, 2);
    EXPECT_EQ(command(handle), "sm:exited");
    // 1000 ms is past the 500 of the second command, so the empty answer comes from the exit and
    // not from a command that is not yet due.
    host.advance(1000);
    EXPECT_EQ(command(handle), ""); // an exited module hands out nothing more
    vm_sm_unload(handle);

    // The script goes on where it stopped, in the next load.
    handle = load(kModule);
    call(handle, 1);
    // The position counts the commands already handed out: the first load gave one, so the second
    // command is next.
    EXPECT_EQ(last("module_script")["position"], 1);
    EXPECT_EQ(command(handle), "sm:started");
    // The delay is measured anew in this load. The 1000 ms that passed in the earlier one do not
    // count: nothing comes at 499, and the command comes at 500.
    host.advance(499);
    EXPECT_EQ(command(handle), "");
    host.advance(1);
    EXPECT_EQ(command(handle), "sm:reload");
    EXPECT_EQ(last("module_command")["line"], 4);
    host.advance(5000);
    EXPECT_EQ(command(handle), ""); // the script has ended
}

// The common module the sample places is whole or not there: written beside it and renamed.
TEST_F(ModuleHost, TheSamplePlacesItsCommonCopyBesideTheTargetAndRenamesIt) {
    fs::path script = folders.root / "module.script";
    // Two placements, both due at once: the first replaces the older module, the second replaces
    // the copy the first one placed. Both need a rename that works over an existing target.
    test::DriveFolders::write(script, "0 @place-common\n0 @place-common\n");
    host.rt().profile.module_script = script.string();
    fs::create_directories(folders.card / "mre/common");
    const std::string old_common = "an older common module";
    install(old_common, "mre/common/vesksm.vsm");
    int32_t handle = load(kModule);
    call(handle, 1);
    EXPECT_EQ(command(handle), "sm:started");
    for (int placed = 1; placed <= 2; ++placed) {
        SCOPED_TRACE(placed);
        host.clear_log();
        // Counted just before the step, so that the check below sees only the opens this step
        // adds. Exactly one is allowed, that of the .part file: the target itself is never opened
        // for writing.
        size_t opened = host.events("file_open").size();
        EXPECT_EQ(command(handle), ""); // an action of its own, no command
        auto event = last("module_action");
        EXPECT_FALSE(event.contains("error")) << event;
        auto opens = host.events("file_open");
        ASSERT_EQ(opens.size(), opened + 1);
        EXPECT_EQ(opens.back()["path"], "E:\\mre\\common\\vesksm.vsm.part");
        auto renamed = last("file_rename");
        EXPECT_EQ(renamed["from"], "E:\\mre\\common\\vesksm.vsm.part");
        EXPECT_EQ(renamed["to"], "E:\\mre\\common\\vesksm.vsm");
        EXPECT_EQ(renamed["done"], true);
        EXPECT_EQ(test::DriveFolders::read(folders.card / "mre/common/vesksm.vsm"), sample_bytes());
        // The rename has to consume the .part file. One left behind would mean the target was
        // copied to and so could be seen half written.
        EXPECT_FALSE(fs::exists(folders.card / "mre/common/vesksm.vsm.part"));
    }
    vm_sm_unload(handle);
}

TEST_F(ModuleHost, TheSampleReportsTheBrandingBesideIt) {
    // Two 32-bit values, low byte first: ff ff ff 00 is 0xFFFFFF and b2 88 3b 00 is 0x3B88B2. The
    // length 8 is given because the bytes contain zeros, at which a plain string literal would
    // end.
    install(std::string("\xff\xff\xff\x00\xb2\x88\x3b\x00", 8), "mre/vesksm.color");
    install("Welcome", "mre/vesksm.banner");
    install("GIF89a-not-really", "mre/vesksm.logo");
    int32_t handle = load(kModule);
    call(handle, 1);
    nlohmann::json branding = last("module_branding");
    EXPECT_EQ(branding["folder"], "E:\\mre");
    EXPECT_EQ(branding["color"], nlohmann::json({{"fcolor", 0xFFFFFF}, {"bcolor", 0x3B88B2}}));
    EXPECT_EQ(branding["banner"], "Welcome");
    // No such file was installed, and what is absent is reported as null.
    EXPECT_EQ(branding["blogo"], nullptr);
    // The 17 bytes are no real image, so gif says only how the file begins, not that it can be
    // decoded.
    EXPECT_EQ(branding["logo"], nlohmann::json({{"bytes", 17}, {"gif", true}}));
}

// Here the launcher's own functions make the calls that the other tests make through the fixture,
// and they keep the handle in g_store_module.
TEST_F(ModuleHost, TheLauncherDrivesTheSampleThroughItsOwnSteps) {
    load_config();
    // The test does the read itself, since the host refuses to load a file that was not read
    // through the file service first.
    read_as_launcher(kModule);
    ASSERT_GT(load_sm(1), 0);
    start_sm();
    char buffer[SM_COMMAND_BUFFER_SIZE] = {};
    poll_sm();
    get_sm_command(buffer);
    EXPECT_STREQ(buffer, "sm:started");
    exit_shared_module();
    // The buffer still holds "sm:started". Cleared, it cannot pass off that old text as a new
    // answer.
    std::memset(buffer, 0, sizeof buffer);
    get_sm_command(buffer);
    EXPECT_STREQ(buffer, "sm:exited");
    unload_sm();
    // -1 marks that no module is loaded. 0 would not do, as it can be a handle.
    EXPECT_EQ(g_store_module.sm_handle, -1);
    EXPECT_EQ(last("sm_unload")["result"], 0);
    EXPECT_EQ(hm::module_host().loaded_count(), 0u);
}

TEST_F(ModuleHost, TheCodeThatRunsIsTheCopyThatWasRead) {
    int32_t first = load(kModule);
    // Overwrites the file with bytes that are no module. The start below still works, so nothing
    // is fetched from the card after the load.
    install("replaced after the load");
    call(first, 1);
    EXPECT_EQ(command(first), "sm:started");

    // Every load is a new instance: a report left pending in one is not in the next.
    call(first, 2);
    vm_sm_unload(first);
    install(sample_bytes());
    int32_t second = load(kModule);
    int32_t third = vm_sm_load(kModule); // the same read loads again

    // Handles keep rising even though the first was unloaded: a number is not given out again, so
    // an old handle cannot reach a newer module.
    ASSERT_GT(second, first);
    ASSERT_GT(third, second);
    EXPECT_EQ(command(second), "");
    call(third, 1);
    // Starting the third instance leaves the second unstarted, though both were loaded from the
    // same bytes: each has its own variables.
    EXPECT_EQ(command(second), "");
    EXPECT_EQ(command(third), "sm:started");
}

// What happened to the file between the launcher's read and the load decides: only the file
// the launcher read, unchanged, is loaded, and from the bytes it read.
TEST_F(ModuleHost, OnlyTheFileTheLauncherReadLoadsAndOnlyUnchanged) {
    const fs::path module = folders.card / "mre/vesksm.vsm";
    const std::string bytes = sample_bytes();
    // Opening for both input and output keeps the file from being truncated, so it stays the same
    // file with the same size and only one byte differs.
    auto rewrite_in_place = [&](size_t at, char byte) {
        std::fstream file(module, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(byte);
    };
    struct Case {
        const char *what;
        std::function<void()> before_load; // the read, and what follows it
        int32_t result;                    // 1: a handle
        const char *error;                 // the start of the refusal's reason
    };
    const Case cases[] = {
        {"read, nothing since", [&] { read_as_launcher(kModule); }, 1, ""},
        {"never read", [] {}, hm::kErrNotAsRead, "the launcher has not read"},
        {"read, one byte rewritten in place",
         [&] {
             read_as_launcher(kModule);
             // Flipping the lowest bit makes sure that the byte really changes, whatever it was.
             rewrite_in_place(bytes.size() / 2, static_cast<char>(bytes[bytes.size() / 2] ^ 1));
         },
         hm::kErrNotAsRead, "the file changed since"},
        {"read, grown",
         [&] {
             read_as_launcher(kModule);
             std::ofstream(module, std::ios::app | std::ios::binary) << "more";
         },
         hm::kErrNotAsRead, "the file changed since"},
        {"read, the same bytes renamed over it",
         [&] {
             read_as_launcher(kModule);
             // Equal content is not enough: the renamed file is a different one, even with the
             // same bytes.
             install(bytes, "mre/other.vsm");
             fs::rename(folders.card / "mre/other.vsm", module);
         },
         hm::kErrNotAsRead, "another file is at the path"},
        {"read, deleted by the launcher",
         [&] {
             read_as_launcher(kModule);
             vm_file_delete(wide(kModule).data());
         },
         hm::kErrNoFile, "no such file"},
        {"read, written anew by the launcher",
         [&] {
             read_as_launcher(kModule);
             // Writing through the file service discards what was read of the path, so the reason
             // is that of a file never read, although the bytes come out the same.
             int32_t handle = vm_file_open(wide(kModule).data(), VM_MODE_CREATE_ALWAYS_WRITE, 1);
             uint32_t written = 0;
             vm_file_write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
             vm_file_close(handle);
         },
         hm::kErrNotAsRead, "the launcher has not read"},
        {"read under another name, renamed into place by the launcher",
         [&] {
             // This rename goes round the file service, which first meets the file under its
             // temporary name. The later vm_file_rename must carry the record of the read over to
             // the new name.
             fs::rename(module, folders.card / "mre/vesksm.tmp");
             read_as_launcher("E:\\mre\\vesksm.tmp");
             vm_file_rename(wide("E:\\mre\\vesksm.tmp").data(), wide(kModule).data());
         },
         1, ""},
        {"read under another name, a byte after the payload rewritten with its time put back, "
         "renamed into place by the launcher",
         [&] {
             // The bytes after the payload stand for a signature block: a check reads them from
             // the file itself, past the copy of what a load takes.
             const fs::path temp = folders.card / "mre/vesksm.tmp";
             fs::remove(module);
             install(bytes + std::string(64, 's'), "mre/vesksm.tmp");
             read_as_launcher("E:\\mre\\vesksm.tmp");
             struct stat before {};
             ASSERT_EQ(::stat(temp.c_str(), &before), 0);
             std::fstream file(temp, std::ios::in | std::ios::out | std::ios::binary);
             // 20 bytes into the 64 added after the payload, so the part that would be loaded is
             // untouched and the size stays the same.
             file.seekp(static_cast<std::streamoff>(bytes.size() + 20));
             file.put('S');
             // Closed before the times are put back: a write flushed later would set the
             // modification time again.
             file.close();
             // With size and modification time as before, neither can give the change away, and
             // the load must still be refused.
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
             vm_file_rename(wide("E:\\mre\\vesksm.tmp").data(), wide(kModule).data());
         },
         hm::kErrNotAsRead, "the file changed since"},
        {"read, the card pulled out and put back",
         [&] {
             read_as_launcher(kModule);
             host.rt().inputs.schedule(1, "card-out", nullptr);
             host.rt().inputs.schedule(2, "card-in", nullptr);
             // Reaches both scheduled inputs, 1 and 2. The file on the card is the same
             // afterwards, but the read no longer counts.
             host.advance(2);
         },
         hm::kErrNotAsRead, "the launcher has not read"},
        {"rewritten while it was read",
         [&] {
             int32_t handle = vm_file_open(wide(kModule).data(), VM_MODE_READ, 1);
             std::string seen(bytes.size(), '\0');
             uint32_t got = 0;
             vm_file_read(handle, seen.data(), 100, &got);
             // Same length, other content, put in place between two reads on one open handle. The
             // rest must still come from the old content, while the load must notice that the file
             // is now different.
             install(std::string(bytes.size(), 'x'));
             uint32_t rest = 0;
             vm_file_read(handle, seen.data() + got, static_cast<uint32_t>(bytes.size()) - got,
                          &rest);
             vm_file_close(handle);
             EXPECT_EQ(seen, bytes) << "one read sees one state of the file";
         },
         hm::kErrNotAsRead, "the file changed since"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folders.card / "mre/vesksm.tmp");
        // The cases share one path. Without this, a read made in one case could let the "never
        // read" case load.
        vm_file_delete(wide(kModule).data()); // and what was read of it with it
        install(bytes);
        c.before_load();
        int32_t result = vm_sm_load(kModule);
        // 1 only marks a case that must succeed; the handle itself differs from load to load.
        if (c.result == 1) {
            EXPECT_GT(result, 0);
            vm_sm_unload(result);
        } else {
            EXPECT_EQ(result, c.result);
            // rfind with position 0 matches only at the start, so this compares the beginning of
            // the reason.
            EXPECT_EQ(last("sm_load")["error"].get<std::string>().rfind(c.error, 0), 0u)
                << last("sm_load");
        }
    }
    EXPECT_EQ(hm::module_host().loaded_count(), 0u);
    // Neither the refused loads nor the successful ones may leave a file open in the service.
    EXPECT_EQ(host.rt().files.open_count(), 0u);
}

TEST_F(ModuleHost, AnEntryKeptPastItsUnloadIsNotRun) {
    int32_t handle = load(kModule);
    auto start = reinterpret_cast<vm_sm_start_entry>(vm_sm_get_func_entry(handle, 1));
    vm_sm_unload(handle);
    // The pointer must stay callable after the unload: it answers -1 and leaves a trace instead of
    // jumping into code that is gone.
    EXPECT_EQ(start(1), -1);
    EXPECT_EQ(host.events("sm_entry_stale").size(), 1u);
}

// The expected results separate two stages: a file whose header does not fit its bytes is a bad
// header, and a sound header around something that cannot be mapped is a bad payload.
TEST_F(ModuleHost, RefusesWhatIsNotALoadableModule) {
    std::string good = sample_bytes();
    std::string not_elf = [] {
        std::string text = "just text, not a shared object";
        auto file =
            hm::build_module_file({{5, hm::tag_integer(1)}},
                                  {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
        return std::string(file.begin(), file.end());
    }();
    std::string bad_elf = not_elf;
    // Byte 32 is where the payload starts in this file with one tag. It now begins like an ELF
    // file, but its 30 bytes are shorter than an ELF header, so a later check has to refuse it.
    // The literal is split because the E would otherwise be read as part of the hex escape.
    std::memcpy(bad_elf.data() + 32,
                "\x7f"
                "ELF",
                4);
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string bad_version = good;
    bad_version[4] = 2;
    struct Case {
        const char *name;
        std::string bytes;
        int32_t result;
    };
    // The truncated file counts as a bad header because the payload length it claims runs past the
    // end of the file.
    for (const Case &c :
         {Case{"empty", "", hm::kErrBadHeader},
          Case{"short header", good.substr(0, 10), hm::kErrBadHeader},
          Case{"magic", bad_magic, hm::kErrBadHeader},
          Case{"version", bad_version, hm::kErrBadHeader},
          Case{"truncated payload", good.substr(0, good.size() / 2), hm::kErrBadHeader},
          Case{"not ELF", not_elf, hm::kErrBadPayload},
          Case{"broken ELF", bad_elf, hm::kErrBadPayload}}) {
        install(c.bytes);
        EXPECT_EQ(load(kModule), c.result) << c.name;
        EXPECT_EQ(last("sm_load")["result"], c.result) << c.name;
        EXPECT_FALSE(last("sm_load")["error"].get<std::string>().empty()) << c.name;
    }
    // None of these paths was read first, yet the reason is not the missing read: the path and
    // then the file's existence are judged before it.
    EXPECT_EQ(vm_sm_load("E:\\mre\\missing.vsm"), hm::kErrNoFile);
    EXPECT_EQ(vm_sm_load("Z:\\mre\\vesksm.vsm"), hm::kErrBadPath);
    EXPECT_EQ(vm_sm_load("E:\\mre\\..\\x"), hm::kErrBadPath);
    EXPECT_EQ(vm_sm_load(nullptr), hm::kErrBadPath);
    EXPECT_EQ(hm::module_host().loaded_count(), 0u);
}

TEST_F(ModuleHost, BytesAfterThePayloadAreNotTheHosts) {
    // The payload length in the header says where the shared object ends, so trailing bytes
    // neither spoil the load nor become part of it.
    install(sample_bytes() + std::string(5000, '\x5a'));
    EXPECT_GT(load(kModule), 0);
}

class InjectedLoads : public ModuleHost {
  protected:
    // The list has to be in the profile before the host is built from it, hence the change passed
    // to the fixture's constructor. Each load call uses up one value.
    InjectedLoads() : ModuleHost([](host::Profile &p) { p.faults_sm_load = {-5, -6, 0, 3}; }) {}
};

TEST_F(InjectedLoads, AnswerInOrderThenLoadForReal) {
    read_as_launcher(kModule);
    // A real load of this path would answer kErrNoFile, so -5 shows that the list is consulted
    // first.
    EXPECT_EQ(vm_sm_load("E:\\mre\\missing.vsm"), -5); // answered without looking
    EXPECT_EQ(last("sm_load")["injected"], true);
    EXPECT_EQ(vm_sm_load(kModule), -6);
    EXPECT_EQ(hm::module_host().loaded_count(), 0u);

    // 0: a real load that is handed out as handle 0.
    EXPECT_EQ(vm_sm_load(kModule), 0);
    call(0, 1);
    EXPECT_EQ(command(0), "sm:started");
    // Any other value is an ordinary load, and so is every load after the list.
    int32_t next = vm_sm_load(kModule);
    EXPECT_GT(next, 0);
    EXPECT_GT(vm_sm_load(kModule), next);
    EXPECT_EQ(vm_sm_unload(0), 0);
}

// The size is both input and output: the room in the buffer going in, the length of the tag's
// value coming out. No read by the launcher is needed for a tag.
TEST_F(ModuleHost, TagsOfAModuleFile) {
    auto path = wide(kModule);
    int32_t size = 0;
    // Without a buffer the call only asks for the length, so the incoming size of 0 is no error.
    EXPECT_EQ(vm_get_vm_tag(path.data(), 5, nullptr, &size), 1);
    EXPECT_EQ(size, 4);

    uint8_t value[8] = {};
    size = sizeof value;
    EXPECT_EQ(vm_get_vm_tag(path.data(), 5, value, &size), 1);
    EXPECT_EQ(size, 4);
    // The integer 1 is stored in four bytes, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(value, value + 4), std::vector<uint8_t>({1, 0, 0, 0}));

    size = 2;
    // Even when refused, the size is set to the 4 bytes needed, so the caller can try again with
    // enough room.
    EXPECT_EQ(vm_get_vm_tag(path.data(), 5, value, &size), hm::kErrBufferSmall);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(vm_get_vm_tag(path.data(), 7, nullptr, &size), hm::kErrNoTag);
    EXPECT_EQ(vm_get_vm_tag(path.data(), 5, nullptr, nullptr), hm::kErrBadPath);
    EXPECT_EQ(last("vm_tag")["path"], kModule);

    auto missing = wide("E:\\mre\\none.vsm");
    EXPECT_EQ(vm_get_vm_tag(missing.data(), 5, nullptr, &size), hm::kErrNoFile);
    install("not a module at all");
    EXPECT_EQ(vm_get_vm_tag(path.data(), 5, nullptr, &size), hm::kErrBadHeader);
}

TEST(ModuleFile, HeaderFieldsMustHoldTogether) {
    std::vector<uint8_t> payload(64, 0x90);
    auto good = hm::build_module_file({{5, hm::tag_integer(1)}, {9, {'a', 'b'}}}, payload);
    std::string why;
    auto header = hm::parse_header(good, good.size(), &why);
    ASSERT_TRUE(header) << why;
    EXPECT_EQ(header->payload_offset % hm::kPayloadAlignment, 0u);
    EXPECT_EQ(header->payload_length, 64u);
    EXPECT_EQ(header->tags.at(9).length, 2u);

    // Changes one byte in a fresh copy, so each refusal below comes from that byte alone.
    auto broken = [&](size_t at, uint8_t byte) {
        auto bytes = good;
        bytes[at] = byte;
        return hm::parse_header(bytes, bytes.size(), &why).has_value();
    };
    EXPECT_FALSE(broken(6, 40));    // more tags than allowed
    EXPECT_FALSE(broken(8, 4));     // payload inside the tag table
    // Byte 14 is the third byte of the length that starts at byte 12: 64 becomes 0x100040, over a
    // megabyte in a file of little more than a hundred bytes.
    EXPECT_FALSE(broken(14, 0x10)); // payload past the end of the file
    EXPECT_FALSE(broken(20, 0xF0)); // a tag value outside the header
    // Tags are looked up by their number, so two with the same one would leave it open which value
    // counts.
    EXPECT_FALSE(broken(28, 5));    // tag 5 listed twice
    // The builder makes such a file without complaint; it is the parser that refuses it.
    auto empty = hm::build_module_file({}, {});
    EXPECT_FALSE(hm::parse_header(empty, empty.size(), &why)); // no payload
}

} // namespace module_host_test
