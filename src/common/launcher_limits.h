// Every fixed size, period and count of the launcher in one place, with the checks that
// tie them together.
#pragma once

#include <stdint.h>

// The platform's own sizes and the log's live in their headers, so src/platform and src/log
// depend on nothing above them; they are reachable from here like every other limit
// (LOG_LINE_SIZE, VM_SM_COMMAND_BUFFER_SIZE, SIG_CRYPTO_HASH_BYTES).
#include "log/vm_log.h"
#include "platform/sig_crypto.h"
#include "platform/vm_types.h"

// ---- Shell and state machine ----
enum : uint32_t {
    SHELL_TIMER_PERIOD_MS = 100,        // the periodic timer that drives module polling
    LAUNCHER_POLL_PERIOD_MS = 500,      // the module is asked for a command at most this often
    LAUNCHER_PROGRESS_PERIOD_MS = 1000, // the percentage is redrawn at most this often
    LAUNCHER_FREE_SPACE_MIN = 307200,   // bytes free on the drive to start a download (300 KiB)
    LAUNCHER_INVALID_DOWNLOADS_MAX = 3, // refused downloads in a row before the launcher stops
    LAUNCHER_UNDECIDED_PAINTS_MAX = 3,  // paints in a row whose check could not run, then fetch
    LAUNCHER_PROGRESS_TEXT_SIZE = 16,   // "(100%)" and its terminator
    LAUNCHER_DRIVE_TEXT_UCS2_CHARS = 2, // a drive letter alone and its terminator
};
static_assert(LAUNCHER_POLL_PERIOD_MS >= SHELL_TIMER_PERIOD_MS,
              "the timer must fire at least once per poll period");
static_assert(sizeof("(-2147483648%)") <= LAUNCHER_PROGRESS_TEXT_SIZE,
              "any percentage fits the progress text");
static_assert(LAUNCHER_INVALID_DOWNLOADS_MAX >= 1, "a refused download stops at some point");
static_assert(LAUNCHER_UNDECIDED_PAINTS_MAX >= 1, "a check that never runs ends in a download");

// ---- Module signature ----
enum : uint32_t {
    MODULE_SIG_BLOCK_MAX = 4096,     // the whole block at the end of a module file
    MODULE_SIG_MAGIC_SIZE = 8,       // the block's closing magic
    MODULE_SIG_TRAILER_SIZE = 4 + 8, // text length (u32) and magic
    MODULE_SIG_TEXT_MAX = MODULE_SIG_BLOCK_MAX - MODULE_SIG_TRAILER_SIZE,
    MODULE_SIG_TRUSTED_COMMENT_MAX = 1024, // text after "trusted comment: "
    MODULE_SIG_PUBLIC_KEY_TEXT_MAX = 2048, // the "sm.pub" resource, every key and comment
    // Keys "sm.pub" may hold: the signing key, its backup kept offline, and room for a key
    // that takes over from a leaked one while the old one is still being removed.
    MODULE_TRUST_KEYS_MAX = 4,
    MODULE_SIG_DECODE_MAX = 128, // room for one decoded base64 line
    // Bytes per read while hashing the payload: the payload pass reads through the buffer that
    // held the block's text (and its terminator), which the check needs no more by then. With
    // 1 KiB the reads cost a 32 MiB check a third more time.
    MODULE_SIG_READ_CHUNK = MODULE_SIG_TEXT_MAX + 1,
    MODULE_SIG_KEY_ID_BYTES = 8,
    MODULE_SIG_KEY_ID_HEX_SIZE = 2 * 8 + 1,
    // The ids of every key of "sm.pub", ", " between them, and the terminator.
    MODULE_SIG_KEY_IDS_TEXT_SIZE = MODULE_TRUST_KEYS_MAX * (MODULE_SIG_KEY_ID_HEX_SIZE + 1),
    MODULE_SIG_PUBLIC_KEY_BYTES = SIG_CRYPTO_PUBLIC_KEY_BYTES, // Ed25519
    MODULE_SIG_SIGNATURE_BYTES = SIG_CRYPTO_SIGNATURE_BYTES,   // Ed25519
    MODULE_SIG_HASH_BYTES = SIG_CRYPTO_HASH_BYTES,             // BLAKE2b-512
    MODULE_TRUST_PATH_UCS2_BYTES = 256, // the module path handed to vm_file_open
};
static_assert(MODULE_SIG_TRUSTED_COMMENT_MAX < MODULE_SIG_TEXT_MAX,
              "a trusted comment of the largest size must fit in a block");
static_assert(MODULE_SIG_DECODE_MAX >= 2 + MODULE_SIG_KEY_ID_BYTES + MODULE_SIG_SIGNATURE_BYTES,
              "the signature line must decode into one buffer");
static_assert(MODULE_SIG_PUBLIC_KEY_TEXT_MAX >
                  MODULE_TRUST_KEYS_MAX * sizeof("untrusted comment: minisign public key "
                                                 "0123456789ABCDEF\n"
                                                 "RWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                                                 "AAAAAAAA\n"),
              "every key a launcher takes, with minisign's own comment, fits the text");
static_assert(MODULE_TRUST_KEYS_MAX >= 2, "a backup key beside the signing key");
static_assert(MODULE_SIG_KEY_IDS_TEXT_SIZE >=
                  MODULE_TRUST_KEYS_MAX * (MODULE_SIG_KEY_ID_HEX_SIZE - 1) +
                      (MODULE_TRUST_KEYS_MAX - 1) * (sizeof(", ") - 1) + 1,
              "every key id of sm.pub fits the list");

// ---- Configuration ----
enum : uint32_t {
    CFG_TAG_SIZE = 20,                          // "<key>" or "</key>" with its terminator
    CFG_KEY_MAX = CFG_TAG_SIZE - sizeof("</>"), // longest key that fits both tags
    CFG_MARK_BUILDING_LEN = sizeof("Building=") - 1,
    CFG_WARN_H_DEFAULT = 72, // percent of the screen height
    CFG_LOG_TEXT_SIZE = 161, // a value in a log line, escapes included, and its terminator
    CFG_RUN_3TH_DEFAULT = 1,
};
static_assert(CFG_KEY_MAX >= sizeof("force quit") - 1, "every key read must fit its tags");
static_assert(CFG_LOG_TEXT_SIZE + 64 < LOG_LINE_SIZE, "a value leaves room in a log line");

// ---- Storage ----
enum : uint32_t {
    STORAGE_PATH_SIZE = 256,        // a path that get_build_path hands out
    STORAGE_TEMP_PATH_SIZE = 64,    // "X:\mre\vesksm.tmp"
    STORAGE_COMMON_PATH_SIZE = 128, // "X:\mre\common\vesksm.vsm"
    STORAGE_MRE_DIR_SIZE = 64,      // "X:\mre"
    STORAGE_MRE_DIR_UCS2_BYTES = 128,
    STORAGE_MKDIR_UCS2_BYTES = 256, // one directory of make_parent_dirs
    STORAGE_MKDIR_UCS2_LIMIT = 255, // bytes handed to vm_ascii_to_ucs2
    STORAGE_WRITE_UCS2_BYTES = 512, // the path of write_file
    STORAGE_PATH_UCS2_BYTES = 256,  // the paths of file_exists, replace_file, is_valid_module
    STORAGE_MODULE_TAG = 5,         // the vm_get_vm_tag tag asked of a module file
    BRANDING_COLOR_FILE_SIZE = 8,   // fcolor and bcolor, 32-bit little-endian each
    // The longest path the launcher builds: a build directory of its own, the longest name
    // (the crash mark's new copy).
    STORAGE_LONGEST_PATH_SIZE = sizeof("X:\\mre\\vesk(4294967295)\\vesksm.mark.new"),
};
static_assert(STORAGE_LONGEST_PATH_SIZE <= STORAGE_PATH_SIZE, "every file path must fit");
static_assert(sizeof("X:\\mre\\vesksm.tmp") <= STORAGE_TEMP_PATH_SIZE, "temp path must fit");
static_assert(sizeof("X:\\mre\\common\\vesksm.vsm") <= STORAGE_COMMON_PATH_SIZE,
              "common module path must fit");
static_assert(2 * STORAGE_MRE_DIR_SIZE <= STORAGE_MRE_DIR_UCS2_BYTES,
              "the mre directory must convert whole");
static_assert(2 * STORAGE_LONGEST_PATH_SIZE <= STORAGE_PATH_UCS2_BYTES &&
                  2 * STORAGE_LONGEST_PATH_SIZE <= STORAGE_MKDIR_UCS2_LIMIT &&
                  2 * STORAGE_PATH_SIZE <= STORAGE_WRITE_UCS2_BYTES,
              "every path the launcher builds must convert whole");
static_assert(STORAGE_MKDIR_UCS2_LIMIT < STORAGE_MKDIR_UCS2_BYTES, "the limit stays inside");

// ---- Module refusals ----
enum : uint32_t {
    MODULE_REFUSAL_PATH_SIZE = STORAGE_LONGEST_PATH_SIZE, // the refused file's path
    // "PATH refused: signed by key ID, sm.pub holds ID, ID", the longest text of a refusal
    MODULE_REFUSAL_TEXT_SIZE = 192,
};
static_assert(MODULE_REFUSAL_PATH_SIZE + sizeof(" refused: signed by key , sm.pub holds ") +
                      MODULE_SIG_KEY_ID_HEX_SIZE + MODULE_SIG_KEY_IDS_TEXT_SIZE <=
                  MODULE_REFUSAL_TEXT_SIZE,
              "every refusal's text fits");
static_assert(MODULE_REFUSAL_TEXT_SIZE + 64 < LOG_LINE_SIZE, "a refusal leaves room in a log line");

// ---- Records beside the module: the version record and the crash mark ----
enum : uint32_t {
    COMMITTED_RECORD_MAGIC_SIZE = 4, // "SMVR", "SMCM"
    COMMITTED_RECORD_CRC_SIZE = 4,
    COMMITTED_RECORD_BODY_MAX = 16, // the largest body of a record (the crash mark's)
    COMMITTED_RECORD_SIZE_MAX =
        COMMITTED_RECORD_MAGIC_SIZE + COMMITTED_RECORD_BODY_MAX + COMMITTED_RECORD_CRC_SIZE,
    VERSION_RECORD_BODY_SIZE = 4, // the version
    VERSION_RECORD_SIZE =
        COMMITTED_RECORD_MAGIC_SIZE + VERSION_RECORD_BODY_SIZE + COMMITTED_RECORD_CRC_SIZE,
    MODULE_SIG_DIGEST_BYTES = 8, // which signed file a module is (module_sig_digest)
    // version, digest of the signatures, starts that did not report
    CRASH_MARK_BODY_SIZE = 4 + MODULE_SIG_DIGEST_BYTES + 4,
    CRASH_MARK_SIZE =
        COMMITTED_RECORD_MAGIC_SIZE + CRASH_MARK_BODY_SIZE + COMMITTED_RECORD_CRC_SIZE,
    // A module whose last starts this many in a row never reported that it runs is refused.
    CRASH_MARK_STARTS_MAX = 2,
};
static_assert(VERSION_RECORD_SIZE == 12, "the record's layout is fixed on storage");
static_assert(CRASH_MARK_SIZE == 24, "the mark's layout is fixed on storage");
static_assert(VERSION_RECORD_BODY_SIZE <= COMMITTED_RECORD_BODY_MAX &&
                  CRASH_MARK_BODY_SIZE <= COMMITTED_RECORD_BODY_MAX,
              "every body fits a record");
static_assert(CRASH_MARK_STARTS_MAX >= 1, "a module is refused after some starts");

// ---- Download ----
enum : uint32_t {
    HTTP_IO_BUFFER_SIZE = 2048,              // one read from the connection
    HTTP_REQUEST_SIZE = HTTP_IO_BUFFER_SIZE, // the request, built in the io buffer
    HTTP_LINE_BUFFER_SIZE = 2048,            // one response header line and its terminator
    HTTP_READ_BATCH_MAX = 10240,  // a read event stops reading once it has read more than this
    HTTP_HEADERS_MAX = 16384,     // header bytes of one response, interim responses included
    HTTP_QUERY_SUFFIX_SIZE = 128, // "&imsi=...&ua=..." and its terminator
    HTTP_USER_AGENT_SIZE = 128,   // system property 2 as the platform gives it
    HTTP_PATH_UCS2_BYTES = 256,   // the target path handed to vm_file_open
    HTTP_PATH_MAX = HTTP_PATH_UCS2_BYTES / 2 - 1, // characters of a target path
    HTTP_LOG_TEXT_MAX = 160,                      // server text in one log line, escapes included
    HTTP_URL_LOG_SIZE = 101,        // a URL in a log line, escapes included, and its terminator
    HTTP_DRIVE_TEXT_UCS2_CHARS = 2, // the target's drive letter alone and its terminator
    HTTP_DEFAULT_PORT = 80,
    HTTP_RECONNECTS = 3,              // reconnects after lost connections, per start or restart
    HTTP_WATCHDOG_MS = 60000,         // after a connect attempt and on every TCP event
    HTTP_DATA_WATCHDOG_MS = 10000,    // after every chunk of data
    HTTP_CREATE_RETRY_STEP_MS = 1000, // a refused connect is retried after count x this
    HTTP_CREATE_RETRY_MAX = 10,       // refusals retried while the count is at most this
    // The progress floor: a connection that is alive but too slow to finish ends like a lost
    // one (a drip of a byte every few seconds keeps the data watchdog from ever firing).
    HTTP_HEADERS_DEADLINE_MS = 60000, // the response's headers complete within this of the connect
    HTTP_FLOOR_WINDOW_MS = 60000,     // and then at least HTTP_FLOOR_BYTES of body in each window
    HTTP_FLOOR_BYTES = 1024,
    // The URL: checked once at the start; the request of the longest one always fits.
    HTTP_URL_MAX = 800,
    // What a refusal names of the server's act: the refusal's text ("HTTP 301 to URL
    // (redirects are not followed)") and the header values it quotes.
    HTTP_DETAIL_SIZE = 128,
    HTTP_LOCATION_SIZE = 81,    // a Location value kept for the text, cut
    HTTP_CODING_NAME_SIZE = 33, // a Transfer-Encoding or Content-Encoding value kept, cut
    // Progress is the file growing past the largest size it had in the download. After
    // HTTP_BACKOFF_AFTER attempts in a row without it, each next attempt waits, from
    // HTTP_BACKOFF_FIRST_MS doubling up to the watchdog's period.
    HTTP_BACKOFF_AFTER = 2,
    HTTP_BACKOFF_FIRST_MS = 1000,
    HTTP_BACKOFF_MAX_MS = HTTP_WATCHDOG_MS,
    // The bytes one download may receive: this many times the file's total, and room for the
    // headers of the responses; past it the attempt ends and the watchdog tries again.
    HTTP_RECEIVED_FACTOR = 4,
    HTTP_RECEIVED_HEADROOM = HTTP_HEADERS_MAX,
};
static_assert(HTTP_READ_BATCH_MAX >= HTTP_IO_BUFFER_SIZE, "a batch holds at least one read");
static_assert(sizeof("Content-Range: bytes 2147483647-2147483647/2147483647") <
                  HTTP_LINE_BUFFER_SIZE,
              "every header the downloader reads fits a line");
static_assert(HTTP_HEADERS_MAX >= 4 * HTTP_LINE_BUFFER_SIZE, "room for a few long lines");
static_assert(sizeof("&imsi=") - 1 + 15 + sizeof("&ua=") - 1 + 1 < HTTP_QUERY_SUFFIX_SIZE,
              "a whole IMSI and some of the user agent fit the suffix");
static_assert(sizeof("GET  HTTP/1.1\r\nHost: :65535\r\nRange: bytes=2147483647-\r\n\r\n") +
                      HTTP_QUERY_SUFFIX_SIZE + 2 * STORAGE_PATH_SIZE <
                  HTTP_REQUEST_SIZE,
              "a request with a long URL and a full suffix fits");
static_assert(HTTP_LOG_TEXT_MAX + 64 < LOG_LINE_SIZE, "server text leaves room in a log line");
static_assert(HTTP_DATA_WATCHDOG_MS < HTTP_WATCHDOG_MS, "data keeps a shorter watchdog");
static_assert(HTTP_FLOOR_WINDOW_MS > HTTP_DATA_WATCHDOG_MS,
              "the floor judges a connection the data watchdog lets live");
static_assert(HTTP_FLOOR_BYTES <= HTTP_IO_BUFFER_SIZE, "one read meets the floor");
static_assert(sizeof("GET / HTTP/1.1\r\nHost: :65535\r\nRange: bytes=2147483647-\r\n\r\n") +
                      HTTP_QUERY_SUFFIX_SIZE + 2 * HTTP_URL_MAX <
                  HTTP_REQUEST_SIZE,
              "the request of the longest URL fits, to a proxy too (the whole URL and its host)");
static_assert(HTTP_LINE_BUFFER_SIZE == 2048, "the refusal of a long line names 2048 bytes");
static_assert(HTTP_DETAIL_SIZE + 64 < LOG_LINE_SIZE, "a refusal's text leaves room in a log line");
static_assert(HTTP_LOCATION_SIZE + sizeof("HTTP 999 to  (redirects are not followed)") <
                  HTTP_DETAIL_SIZE,
              "a redirect's text holds its Location");
static_assert(HTTP_BACKOFF_FIRST_MS <= HTTP_BACKOFF_MAX_MS, "the wait grows toward its cap");

// ---- The shared buffer (common/shared_buffer.h) ----
enum : uint32_t {
    // As large as its largest user, the module check's record (ModuleSignature: the block's
    // text, the global signature's message, the hash state and its fields), which asserts that
    // the reserve is no larger than it needs; every other user asserts that its record fits.
    SHARED_BUFFER_SIZE = 5760,
    SHARED_BUFFER_ALIGN = SIG_CRYPTO_HASH_STATE_ALIGN, // the hash state's boundary
};
static_assert(SHARED_BUFFER_SIZE % SHARED_BUFFER_ALIGN == 0, "whole aligned units");

// ---- Splash screen ----
enum : uint32_t {
    SPLASH_TEXT_CHARS = 256, // one line of text, UCS-2, terminator included
    SPLASH_FONT = 0,         // vm_graphic_set_font size of both lines
    SPLASH_PERCENT_OF_HEIGHT = 100,
};
static_assert(SPLASH_TEXT_CHARS * 2 == 512, "the splash text buffer is 512 bytes");

// ---- Store module and application starter ----
enum : uint32_t {
    SM_COMMAND_BUFFER_SIZE = VM_SM_COMMAND_BUFFER_SIZE, // what the command entry is handed
};
enum : int32_t {
    APP_PATH_UCS2_BYTES = 512, // the UCS-2 path handed to the host function
    APP_PATH_UCS2_LIMIT = 255, // the size given to vm_ascii_to_ucs2
};
static_assert(APP_PATH_UCS2_LIMIT <= APP_PATH_UCS2_BYTES, "the conversion stays inside");
