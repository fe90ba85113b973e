// The decisions on the records beside the module: version records of versions at the edges of
// 32 bits (every prefix of each, and each with one bit flipped), records of versions past the
// largest one with a right checksum, crash marks of versions and counts at the edges (each with
// one bit flipped), and the CRC-32 of every seed given (all the fuzz corpora).
#include <algorithm>
#include <string>

#include "decisions.h"
#include "module_check/crash_mark.h"
#include "module_check/module_version.h"
#include "module_check/version_record.h"
#include "storage/committed_record.h"

namespace version_record_decisions {

using decisions::line;

void decode(const std::string &label, const uint8_t *bytes, uint32_t len) {
    decisions::count_input();
    uint32_t version = 12345;
    bool whole = version_record_decode(bytes, len, &version);
    line("%s: whole=%d version=%u", label.c_str(), whole ? 1 : 0, static_cast<unsigned>(version));
}

void decode_mark(const std::string &label, const uint8_t *bytes, uint32_t len) {
    decisions::count_input();
    CrashMark mark = {{12345, {}}, 12345};
    bool whole = crash_mark_decode(bytes, len, &mark);
    line("%s: whole=%d version=%u digest=%s starts=%u", label.c_str(), whole ? 1 : 0,
         static_cast<unsigned>(mark.release.version),
         decisions::hex(mark.release.digest, sizeof mark.release.digest).c_str(),
         static_cast<unsigned>(mark.starts));
}

void crash_marks() {
    for (uint32_t value : decisions::edge_u32()) {
        const std::string e = std::to_string(value);
        CrashMark mark = {{value, {}}, value};
        for (uint32_t i = 0; i < MODULE_SIG_DIGEST_BYTES; ++i) {
            mark.release.digest[i] = static_cast<uint8_t>(value >> (i % 4 * 8) ^ (0x5A + i));
        }
        uint8_t record[CRASH_MARK_SIZE];
        crash_mark_encode(&mark, record);
        line("mark %s: record=%s", e.c_str(), decisions::hex(record, sizeof record).c_str());
        decode_mark("mark " + e, record, sizeof record);
        decode_mark("mark " + e + " cut", record, sizeof record - 1);
        for (uint32_t bit = 0; bit < 8 * sizeof record; ++bit) {
            uint8_t flipped[CRASH_MARK_SIZE];
            std::copy(record, record + sizeof record, flipped);
            flipped[bit / 8] = static_cast<uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
            decode_mark("mark " + e + " bit " + std::to_string(bit), flipped, sizeof flipped);
        }
    }
}

} // namespace version_record_decisions
using namespace version_record_decisions;

int main(int argc, char **argv) {
    crash_marks();
    for (uint32_t value : decisions::edge_u32()) {
        const std::string e = std::to_string(value);
        uint8_t record[VERSION_RECORD_SIZE];
        if (value <= MODULE_VERSION_MAX) {
            version_record_encode(value, record);
            line("version %s: record=%s", e.c_str(), decisions::hex(record, sizeof record).c_str());
        } else {
            // Written by no launcher, but a right checksum over a version past the largest.
            version_record_encode(0, record);
            for (int i = 0; i < 4; ++i) {
                record[4 + i] = static_cast<uint8_t>(value >> (8 * i));
            }
            uint32_t crc = committed_record_crc32(record, 8);
            for (int i = 0; i < 4; ++i) {
                record[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
            }
        }
        for (uint32_t n = 0; n <= sizeof record; ++n) {
            decode("version " + e + " prefix " + std::to_string(n), record, n);
        }
        for (uint32_t bit = 0; bit < 8 * sizeof record; ++bit) {
            uint8_t flipped[VERSION_RECORD_SIZE];
            std::copy(record, record + sizeof record, flipped);
            flipped[bit / 8] = static_cast<uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
            decode("version " + e + " bit " + std::to_string(bit), flipped, sizeof flipped);
        }
    }
    for (const decisions::Seed &seed : decisions::read_seeds(argc, argv)) {
        decisions::count_input();
        line("crc32 %s: %08x", seed.name.c_str(),
             static_cast<unsigned>(committed_record_crc32(
                 seed.bytes.data(), static_cast<uint32_t>(seed.bytes.size()))));
    }
    return decisions::finish();
}
