// The host's table of platform operations, looked up by name by the launcher's glue.
// Tests change it through two seams: remove an operation, or put their own function in.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/vm_platform.h"

namespace host {

class OpTable {
  public:
    // Puts fn under name, replacing what was there. Use HOST_OP to have the type checked.
    template <typename Fn> void set(std::string_view name, Fn fn) {
        static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                      "platform operations are plain functions");
        ops_[std::string(name)] = reinterpret_cast<void *>(fn);
    }
    void remove(std::string_view name) { ops_.erase(std::string(name)); }
    bool contains(std::string_view name) const { return ops_.count(std::string(name)) != 0; }
    void *find(const char *name) const;
    void clear() { ops_.clear(); }

  private:
    std::map<std::string, void *, std::less<>> ops_;
};

// The process's one table; what vm_lookup hands out.
OpTable &op_table();

// The lookup function handed to the launcher's start-up glue.
void *lookup_op(const char *name);

} // namespace host

// Puts impl into table under the platform operation's name, checking that its signature is
// exactly the one the launcher declares. impl may be a function or a capture-less lambda.
#define HOST_OP(table, name, ...)                                                                  \
    (table).set<decltype(&::name)>(#name, static_cast<decltype(&::name)>(__VA_ARGS__))
