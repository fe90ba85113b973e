// The launcher on the test host, trusting one signer's key, on a platform that takes every
// module file: for the tests of what the module check decides.
#pragma once

#include "platform/vm_platform.h"
#include "support/drive_folders.h"
#include "support/signed_module.h"
#include "support/test_host.h"

namespace test {

// Writes signer's key as the resources' "sm.pub", makes vm_get_vm_tag take every module file
// and runs the launcher's entry.
inline void start_trusting(TestHost &host, const DriveFolders &folders,
                           const signed_module::Signer &signer) {
    DriveFolders::write(folders.res / "sm.pub", signed_module::public_key_text(signer));
    host.rt().res_dir = folders.res;
    HOST_OP(host.ops(), vm_get_vm_tag,
            [](const vm_wchar *, int32_t, void *, int32_t *) -> int32_t { return 1; });
    vm_platform_forget_ops();
    host.start();
}

} // namespace test
