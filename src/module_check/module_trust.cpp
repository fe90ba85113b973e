#include "module_check/module_trust.h"

#include "common/shared_buffer.h"
#include "common/wide_path.h"
#include "platform/vm_platform.h"

namespace {

const char PUBLIC_KEY_RESOURCE[] = "sm.pub";

// An open module file read at any offset; seeks only when the offset is not where the
// last read ended, so the payload pass reads straight through.
struct FileReader {
    int32_t handle;
    uint32_t position;
    bool positioned;
};

// The parsed block, the hash and the reads live in the shared buffer while a check holds it.
ModuleSignature &signature(void) {
    return shared_buffer_as<ModuleSignature>();
}

// Whether the block parsed whole before the check refused the file.
bool block_parsed(ModuleSigResult result) {
    switch (result) {
    case MODULE_SIG_LEGACY_ALGORITHM:
    case MODULE_SIG_UNKNOWN_ALGORITHM:
    case MODULE_SIG_KEY_ID_MISMATCH:
    case MODULE_SIG_BAD_SIGNATURE:
    case MODULE_SIG_BAD_GLOBAL_SIGNATURE:
        return true;
    default:
        return false;
    }
}

// The ids a refusal can name, the block's and the key text's, into ids when it is given.
void tell_key_ids(ModuleSigResult result, const char *key_text, uint32_t key_len,
                  ModuleKeyIds *ids) {
    if (ids == nullptr) {
        return;
    }
    ids->signed_by[0] = '\0';
    ids->trusted[0] = '\0';
    if (result == MODULE_SIG_OK) {
        return;
    }
    if (block_parsed(result)) {
        module_sig_key_id_hex(signature().key_id, ids->signed_by);
    }
    ModuleTrustedKeys keys;
    if (key_text != nullptr &&
        module_sig_parse_public_keys(key_text, key_len, &keys) == MODULE_SIG_OK) {
        module_sig_key_ids_text(&keys, ids->trusted);
    }
}

int32_t read_file_at(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    FileReader *file = static_cast<FileReader *>(ctx);
    if (!file->positioned || file->position != offset) {
        file->positioned = false;
        if (vm_file_seek(file->handle, static_cast<int32_t>(offset), VM_FILE_BEGIN) < 0) {
            return -1;
        }
        file->position = offset;
        file->positioned = true;
    }
    uint32_t got = 0;
    if (vm_file_read(file->handle, buf, len, &got) < 0 || got > len) {
        file->positioned = false;
        return -1;
    }
    file->position += got;
    return static_cast<int32_t>(got);
}

ModuleSigResult check_file(const char *narrow_path, const char *key_text, uint32_t key_len) {
    WidePath<MODULE_TRUST_PATH_UCS2_BYTES> path(narrow_path);
    int32_t handle = vm_file_open(path.text, VM_MODE_READ, 1);
    if (handle < 0) {
        return MODULE_SIG_READ_FAILED;
    }
    uint32_t size = 0;
    ModuleSigResult result = MODULE_SIG_READ_FAILED;
    if (vm_file_getfilesize(handle, &size) == 0) {
        FileReader file = {handle, 0, false};
        ModuleReader reader = {&file, read_file_at};
        result = module_sig_verify(&reader, size, key_text, key_len, &signature());
    }
    vm_file_close(handle);
    return result;
}

} // namespace

ModuleSigResult module_origin_check(const char *narrow_path, SignedVersion *version,
                                    ModuleKeyIds *key_ids) {
    if (version != nullptr) {
        *version = SignedVersion{MODULE_VERSION_NONE, 0, {}};
    }
    // Its memory in use (a download holds it) is a check that could not run: nothing is judged.
    if (!shared_buffer_take(SHARED_BUFFER_CHECK)) {
        tell_key_ids(MODULE_SIG_OK, nullptr, 0, key_ids); // none known
        return MODULE_SIG_CRYPTO_UNAVAILABLE;
    }
    ModuleSigResult result = MODULE_SIG_READ_FAILED;
    int32_t key_size = 0;
    uint8_t *key = vm_load_resource(PUBLIC_KEY_RESOURCE, &key_size);
    if (key == nullptr || key_size <= 0) {
        result = MODULE_SIG_NO_PUBLIC_KEY;
    } else if (narrow_path != nullptr) {
        result = check_file(narrow_path, reinterpret_cast<const char *>(key),
                            static_cast<uint32_t>(key_size));
    }
    tell_key_ids(result, reinterpret_cast<const char *>(key),
                 key_size > 0 ? static_cast<uint32_t>(key_size) : 0, key_ids);
    if (key != nullptr) {
        vm_free(key);
    }
    // The comment is read only once both signatures over it have verified.
    if (result == MODULE_SIG_OK && version != nullptr) {
        version->field = module_version_parse(signature().trusted_comment,
                                              signature().trusted_comment_len, &version->number);
        module_sig_digest(&signature(), version->digest);
    }
    shared_buffer_give(SHARED_BUFFER_CHECK);
    return result;
}

bool module_refusal_is_definite(ModuleSigResult result) {
    if (block_parsed(result)) {
        return true; // a whole block whose algorithm, key or signatures refuse the file
    }
    switch (result) {
    case MODULE_SIG_EMPTY_FILE:
    case MODULE_SIG_FILE_TOO_LARGE:
    case MODULE_SIG_NO_BLOCK:
    case MODULE_SIG_BLOCK_TOO_LARGE:
    case MODULE_SIG_BLOCK_OUTSIDE_FILE:
    case MODULE_SIG_BLOCK_CUT_SHORT:
    case MODULE_SIG_BLOCK_MALFORMED:
    case MODULE_SIG_BAD_BASE64:
    case MODULE_SIG_BAD_LENGTH:
    case MODULE_SIG_COMMENT_TOO_LONG:
        return true;
    default:
        return false;
    }
}
