// check-public-keys FILE: status 0 when FILE holds public keys the launcher takes (minisign's
// files one after another, at most MODULE_TRUST_KEYS_MAX), 1 with one line otherwise.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "module_check/module_signature.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: check-public-keys FILE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "check-public-keys: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModuleTrustedKeys keys;
    ModuleSigResult result =
        module_sig_parse_public_keys(text.data(), static_cast<uint32_t>(text.size()), &keys);
    if (result != MODULE_SIG_OK) {
        std::fprintf(stderr,
                     "check-public-keys: %s: %s, so the launcher would refuse every module; it "
                     "holds minisign public keys, one after another (at most %u)\n",
                     argv[1], module_sig_reason(result),
                     static_cast<unsigned>(MODULE_TRUST_KEYS_MAX));
        return 1;
    }
    return 0;
}
