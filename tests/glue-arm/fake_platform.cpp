/*
 * Gives out operations by name, each of which writes its arguments into one shared array and
 * returns a value that a caller can check. A lookup is counted in the table before its answer is
 * chosen, so the counts tell a kept address from a new search. The array and its count describe
 * the latest operation alone and have to be read before another one runs.
 */
#include "fake_platform.h"

#include <cstring>

namespace fake {

intptr_t received[8];
int received_count;

namespace {

template <typename... Args> void receive(Args... args) {
    // The count restarts with each call, and the fold stores the arguments from left to right.
    received_count = 0;
    ((received[received_count++] = (intptr_t)args), ...);
}

// Six arguments: two of them on the stack.
int32_t draw_image(int32_t layer, int32_t x, int32_t y, const uint8_t *data, int32_t size,
                   int32_t frame) {
    receive(layer, x, y, data, size, frame);
    return layer + x + y + size + frame;
}
int32_t create_layer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t trans) {
    receive(x, y, width, height, trans);
    return 7;
}
int32_t file_read(int32_t handle, void *data, uint32_t length, uint32_t *read) {
    receive(handle, data, length, read);
    *read = length / 2;
    static_cast<char *>(data)[0] = 'r';
    return 0;
}
const char *get_imsi() {
    receive();
    return "001010123456789";
}
uint32_t tick_count() {
    receive();
    return 0xFFFFFFF0u;
}
int32_t screen_width() {
    receive();
    return 176;
}
void exit_app() {
    // The 1 is no argument: it makes received_count 1, which shows that the call arrived.
    receive(1);
}

struct Op {
    const char *name;
    void *address;
    bool present;
    int lookups;
};

Op g_ops[] = {
    {"vm_graphic_draw_image_from_memory", (void *)draw_image, true, 0},
    {"vm_graphic_create_layer", (void *)create_layer, true, 0},
    {"vm_file_read", (void *)file_read, true, 0},
    {"vm_get_imsi", (void *)get_imsi, true, 0},
    {"vm_get_tick_count", (void *)tick_count, true, 0},
    {"vm_graphic_get_screen_width", (void *)screen_width, true, 0},
    {"vm_exit_app", (void *)exit_app, true, 0},
};

Op *find(const char *name) {
    for (Op &op : g_ops) {
        if (std::strcmp(op.name, name) == 0) {
            return &op;
        }
    }
    return nullptr;
}

} // namespace

int lookups(const char *name) {
    Op *op = find(name);
    return op != nullptr ? op->lookups : 0;
}

void set_present(const char *name, bool present) {
    // The name has to be one of those in g_ops.
    find(name)->present = present;
}

void forget() {
    for (Op &op : g_ops) {
        op.present = true;
        op.lookups = 0;
    }
    received_count = 0;
}

void *lookup(const char *name) {
    Op *op = find(name);
    if (op == nullptr) {
        return nullptr;
    }
    // Counted even when the operation is marked absent.
    ++op->lookups;
    return op->present ? op->address : nullptr;
}

} // namespace fake
