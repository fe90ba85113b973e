// A signing key made by an smtool, and a resource folder for launcher-sim (--res) that trusts
// it: the key's sm.pub, and a cfg that downloads from a URL.
#pragma once

#include <string>

namespace itest {

// dir/key.key and dir/key.pub made by smtool (a program's path), and dir/res with sm.pub and
// a cfg whose URL is url. false when smtool fails.
bool make_trusting_launcher(const std::string &smtool, const std::string &dir,
                            const std::string &url);

} // namespace itest
