/*
 * Has smtool make the key pair in dir, then fills dir/res around its public half; a failed keygen
 * returns before anything is put there.
 */
#include "support/trusting_launcher.h"

#include <filesystem>

#include "support/run_process.h"

namespace itest {

bool make_trusting_launcher(const std::string &smtool, const std::string &dir,
                            const std::string &url) {
    std::filesystem::create_directories(dir + "/res");
    if (run_process({smtool, "keygen", "--no-password", dir + "/key"}).status != 0) {
        return false;
    }
    // Without overwrite_existing, copy_file would throw when sm.pub already exists.
    std::filesystem::copy_file(dir + "/key.pub", dir + "/res/sm.pub",
                               std::filesystem::copy_options::overwrite_existing);
    write_file(dir + "/res/cfg", "<url>" + url + "</url>\r\n");
    return true;
}

} // namespace itest
