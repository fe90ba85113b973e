// Every fixed size, period and count of the launcher in one place, with the checks that
// tie them together.
#pragma once

#include <stdint.h>

// ---- Log ----
enum : uint32_t {
    LOG_LINE_SIZE = 260,    // one formatted line, CR LF and terminator included
    LOG_FILE_NAME_MAX = 10, // characters of the source file name kept in a line
};
static_assert(LOG_LINE_SIZE > 64, "a log line must hold its header and some text");

// ---- Shell ----
enum : uint32_t {
    SHELL_TIMER_PERIOD_MS = 100, // the periodic timer that drives module polling
};

// ---- Module signature ----
enum : uint32_t {
    MODULE_SIG_BLOCK_MAX = 4096,     // the whole block at the end of a module file
    MODULE_SIG_MAGIC_SIZE = 8,       // the block's closing magic
    MODULE_SIG_TRAILER_SIZE = 4 + 8, // text length (u32) and magic
    MODULE_SIG_TEXT_MAX = MODULE_SIG_BLOCK_MAX - MODULE_SIG_TRAILER_SIZE,
    MODULE_SIG_TRUSTED_COMMENT_MAX = 1024, // text after "trusted comment: "
    MODULE_SIG_PUBLIC_KEY_TEXT_MAX = 1024, // the "sm.pub" resource
    MODULE_SIG_DECODE_MAX = 128,           // room for one decoded base64 line
    MODULE_SIG_READ_CHUNK = 1024,          // bytes per read while hashing the payload
    MODULE_SIG_KEY_ID_BYTES = 8,
    MODULE_SIG_KEY_ID_HEX_SIZE = 2 * 8 + 1,
    MODULE_SIG_PUBLIC_KEY_BYTES = 32,   // Ed25519
    MODULE_SIG_SIGNATURE_BYTES = 64,    // Ed25519
    MODULE_SIG_HASH_BYTES = 64,         // BLAKE2b-512
    MODULE_TRUST_PATH_UCS2_BYTES = 256, // the module path handed to vm_file_open
};
static_assert(MODULE_SIG_TRUSTED_COMMENT_MAX < MODULE_SIG_TEXT_MAX,
              "a trusted comment of the largest size must fit in a block");
static_assert(MODULE_SIG_DECODE_MAX >= 2 + MODULE_SIG_KEY_ID_BYTES + MODULE_SIG_SIGNATURE_BYTES,
              "the signature line must decode into one buffer");
static_assert(MODULE_SIG_PUBLIC_KEY_TEXT_MAX >
                  2 + MODULE_SIG_KEY_ID_BYTES + MODULE_SIG_PUBLIC_KEY_BYTES,
              "a public key text must have room for its base64 line");
