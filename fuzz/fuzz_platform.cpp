#include "fuzz_platform.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/vm_platform.h"

namespace fuzz {

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;
long g_live = 0;

void *fuzz_malloc(uint32_t size) {
    ++g_live;
    return std::malloc(size == 0 ? 1 : size);
}

void fuzz_free(void *block) {
    if (block != nullptr) {
        --g_live;
        std::free(block);
    }
}

// The resource is handed out without a terminator, as a phone may do.
uint8_t *load_resource(const char *name, int32_t *size) {
    *size = 0;
    if (std::strcmp(name, "cfg") != 0) {
        return nullptr;
    }
    auto *copy = static_cast<uint8_t *>(fuzz_malloc(static_cast<uint32_t>(g_size)));
    std::memcpy(copy, g_data, g_size);
    *size = static_cast<int32_t>(g_size);
    return copy;
}

int32_t lower_case(char *dst, const char *src) {
    size_t i = 0;
    for (; src[i] != '\0'; ++i) {
        dst[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(src[i])));
    }
    dst[i] = '\0';
    return 0;
}

int32_t text_to_int(const char *text) {
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

void app_log(const char *line) {
    if (std::strlen(line) >= 260) {
        std::abort(); // a log line never outgrows its buffer
    }
}

void *lookup(const char *name) {
    struct Entry {
        const char *name;
        void *op;
    };
    static const Entry table[] = {
        {"vm_malloc", reinterpret_cast<void *>(fuzz_malloc)},
        {"vm_free", reinterpret_cast<void *>(fuzz_free)},
        {"vm_load_resource", reinterpret_cast<void *>(load_resource)},
        {"vm_lower_case", reinterpret_cast<void *>(lower_case)},
        {"strtoi", reinterpret_cast<void *>(text_to_int)},
        {"vm_app_log", reinterpret_cast<void *>(app_log)},
    };
    for (const Entry &entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.op;
        }
    }
    return nullptr;
}

} // namespace

void start_platform(const uint8_t *data, size_t size) {
    g_data = data;
    g_size = size;
    vm_app_start(lookup);
}

long live_blocks() {
    return g_live;
}

} // namespace fuzz

// The launcher's entry; a fuzz target registers nothing.
void vm_main(void) {}
