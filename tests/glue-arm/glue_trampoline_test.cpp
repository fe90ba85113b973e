// The platform glue as the phone runs it: on ARM each operation is a trampoline into one
// resolver (src/platform/vm_glue.cpp). This program runs under qemu-arm, built in Thumb or in
// ARM code, with the platform's operations in the other instruction set or the same one; it
// checks what the desktop's lookup-glue tests check of the C++ wrappers, and that every
// argument, the stack and the result pass through untouched.
#include <cstdio>
#include <cstring>

#include "fake_platform.h"
#include "platform/vm_platform.h"

void vm_main(void) {}

namespace {

int g_failures = 0;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::printf("%s:%d: %s\n", __FILE__, __LINE__, #condition);                            \
            ++g_failures;                                                                          \
        }                                                                                          \
    } while (0)

void start() {
    vm_platform_reset();
    fake::forget();
    vm_app_start(fake::lookup);
}

void missing_operations_yield_their_failure_value() {
    vm_platform_reset(); // no lookup at all: everything is missing
    const vm_wchar path[] = {'E', ':', '\\', 0};
    CHECK(vm_file_open(path, VM_MODE_READ, 1) == -1);
    CHECK(vm_get_imsi() == nullptr);
    CHECK(vm_malloc(16) == nullptr);
    CHECK(vm_get_disk_free_space(path) == 0u);
    CHECK(vm_get_tick_count() == 0xFFFFFFFFu);
    vm_exit_app();

    start(); // a lookup that lacks the operation
    fake::set_present("vm_exit_app", false);
    vm_exit_app();
    CHECK(fake::received_count == 0);
    CHECK(vm_sm_load("x.vsm") == -1);
}

void missing_operation_is_looked_up_again_until_found_then_kept() {
    start();
    fake::set_present("vm_graphic_get_screen_width", false);
    CHECK(vm_graphic_get_screen_width() == -1);
    CHECK(vm_graphic_get_screen_width() == -1);
    CHECK(fake::lookups("vm_graphic_get_screen_width") == 2);
    fake::set_present("vm_graphic_get_screen_width", true);
    CHECK(vm_graphic_get_screen_width() == 176);
    CHECK(vm_graphic_get_screen_width() == 176);
    CHECK(fake::lookups("vm_graphic_get_screen_width") == 3);
    vm_platform_forget_ops();
    CHECK(vm_graphic_get_screen_width() == 176);
    CHECK(fake::lookups("vm_graphic_get_screen_width") == 4);
}

void arguments_stack_and_results_pass_through() {
    start();
    static const uint8_t image[4] = {1, 2, 3, 4};
    // Values that stay live in registers across the calls: the trampoline must keep them.
    volatile int32_t base = 1000;
    int32_t layer = base, x = base + 1, y = base + 2, size = base + 3, frame = base + 4;
    for (int round = 0; round < 3; ++round) {
        CHECK(vm_graphic_draw_image_from_memory(layer, x, y, image, size, frame) ==
              layer + x + y + size + frame);
        const intptr_t expected[] = {layer, x, y, (intptr_t)image, size, frame};
        CHECK(fake::received_count == 6);
        CHECK(std::memcmp(fake::received, expected, sizeof expected) == 0);
        ++layer;
        frame -= 7;
    }
    CHECK(vm_graphic_create_layer(-1, -2, 176, 220, -1) == 7);
    const intptr_t layer_args[] = {-1, -2, 176, 220, -1};
    CHECK(fake::received_count == 5);
    CHECK(std::memcmp(fake::received, layer_args, sizeof layer_args) == 0);

    char data[8] = {};
    uint32_t read = 0;
    CHECK(vm_file_read(3, data, 8, &read) == 0);
    CHECK(read == 4 && data[0] == 'r');
    CHECK(fake::received_count == 4 && fake::received[0] == 3 && fake::received[2] == 8);

    const char *imsi = vm_get_imsi();
    CHECK(imsi != nullptr && std::strcmp(imsi, "001010123456789") == 0);
    CHECK(vm_get_tick_count() == 0xFFFFFFF0u);
    vm_exit_app();
    CHECK(fake::received_count == 1);
    CHECK(layer == base + 3 && x == base + 1 && frame == base + 4 - 21);
}

} // namespace

int main() {
    missing_operations_yield_their_failure_value();
    missing_operation_is_looked_up_again_until_found_then_kept();
    arguments_stack_and_results_pass_through();
    if (g_failures != 0) {
        std::printf("glue trampolines: %d check(s) failed\n", g_failures);
        return 1;
    }
    std::printf("glue trampolines: all checks passed\n");
    return 0;
}
