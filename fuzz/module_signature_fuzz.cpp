// The module signature check on arbitrary files: it must never read outside the file,
// never crash, and never accept anything (the fuzzer does not hold the secret key).
// Run: module-signature-fuzz -dict=fuzz/module_signature.dict fuzz/corpus/module_signature
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module_check/module_signature.h"

namespace {

// A key whose secret half was thrown away when it was made.
const char PUBLIC_KEY[] = "untrusted comment: minisign public key BD92FAB0887980F\n"
                          "RWQPmIcIqy/ZC6VHrWJxQVeWCsF8L8nPwweRtrluKAgEpnOzp6Rrsmdl\n";

struct Input {
    const uint8_t *data;
    size_t size;
};

int32_t read_input(void *ctx, uint32_t offset, uint8_t *buf, uint32_t len) {
    const Input *input = static_cast<const Input *>(ctx);
    if (offset > input->size || len > input->size - offset) {
        abort(); // the verifier bounds every read by the file size it was given
    }
    memcpy(buf, input->data + offset, len);
    return static_cast<int32_t>(len);
}

ModuleSignature g_sig;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x7FFFFFFF) {
        return 0;
    }
    Input input = {data, size};
    ModuleReader reader = {&input, read_input};
    if (module_sig_verify(&reader, static_cast<uint32_t>(size), PUBLIC_KEY, sizeof PUBLIC_KEY - 1,
                          &g_sig) == MODULE_SIG_OK) {
        abort();
    }
    module_sig_read_block(&reader, static_cast<uint32_t>(size), &g_sig);
    module_sig_parse_text(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size),
                          &g_sig);
    ModuleTrustedKeys keys;
    if (module_sig_parse_public_keys(reinterpret_cast<const char *>(data),
                                     static_cast<uint32_t>(size), &keys) == MODULE_SIG_OK) {
        char ids[MODULE_SIG_KEY_IDS_TEXT_SIZE];
        module_sig_key_ids_text(&keys, ids);
    }
    return 0;
}
