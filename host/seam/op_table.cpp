/*
 * Looks platform operations up by name in one table, built on first use; a null or unknown name
 * gives null.
 */
#include "seam/op_table.h"

namespace host {

void *OpTable::find(const char *name) const {
    if (name == nullptr) {
        return nullptr;
    }
    auto it = ops_.find(std::string_view(name));
    return it == ops_.end() ? nullptr : it->second;
}

OpTable &op_table() {
    static OpTable table;
    return table;
}

void *lookup_op(const char *name) {
    return op_table().find(name);
}

} // namespace host
