// The launcher's embedded resources; a folder given with --res replaces them file by file.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/host_ops.h"
#include "core/runtime.h"
#include "resources/embedded_resources.h"

namespace host {

namespace {

// 16777216 bytes, so an override's length plus its spare byte fits both the uint32_t given to the
// heap and the int32_t given to the caller.
constexpr size_t kMaxResourceSize = 16 * 1024 * 1024;

// With both slashes and the dot names refused, appending the name to the --res folder can only
// name an entry directly in it.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

// The override file's bytes, if the --res folder has one of that name.
std::optional<std::vector<unsigned char>> read_override(const Runtime &rt, std::string_view name) {
    if (!rt.res_dir) {
        return std::nullopt;
    }
    std::filesystem::path path = *rt.res_dir / std::string(name);
    std::error_code ec;
    // On an error file_size returns the largest uintmax_t, which is over the limit, so a file
    // whose size cannot be read is turned down here too.
    if (!std::filesystem::is_regular_file(path, ec) ||
        std::filesystem::file_size(path, ec) > kMaxResourceSize) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // A file that did not open has its fail bit set without the end-of-file bit, and ends here.
    if (!in.good() && !in.eof()) {
        return std::nullopt;
    }
    return bytes;
}

// The result is a block from the run's heap, separate from the source bytes. On every failure the
// answer is null and *size, if given, is 0.
uint8_t *load_resource(const char *name, int32_t *size) {
    Runtime &rt = runtime();
    if (size != nullptr) {
        *size = 0;
    }
    if (name == nullptr || !plain_name(name)) {
        return nullptr;
    }
    const unsigned char *data = nullptr;
    size_t length = 0;
    const char *from = "missing";
    // Held at function scope because data points into it until the memcpy below.
    auto override_bytes = read_override(rt, name);
    if (override_bytes) {
        data = override_bytes->data();
        length = override_bytes->size();
        from = "res_dir";
    } else {
        for (const res::EmbeddedResource *r = res::kEmbeddedResources; r->name != nullptr; ++r) {
            if (std::strcmp(r->name, name) == 0) {
                data = r->data;
                length = r->size;
                from = "embedded";
                break;
            }
        }
    }
    // Emitted before the null check so that a resource found nowhere is traced as well, as missing
    // with size 0.
    rt.trace.emit(TraceEvent("resource").add("name", name).add("from", from).add("size", length));
    if (data == nullptr) {
        return nullptr;
    }
    // One spare zero byte, so a text resource can never be read past its end by mistake.
    auto *copy = static_cast<uint8_t *>(rt.heap.allocate(static_cast<uint32_t>(length + 1)));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, data, length);
    copy[length] = 0;
    if (size != nullptr) {
        *size = static_cast<int32_t>(length);
    }
    return copy;
}

} // namespace

void register_resource_ops(OpTable &table) {
    HOST_OP(table, vm_load_resource, load_resource);
}

} // namespace host
