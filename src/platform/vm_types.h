// Types, callback signatures and constants of the phone platform's operations.
#pragma once

#include <stdint.h>

// UCS-2 code unit: paths and drawn texts are zero-terminated arrays of these.
typedef uint16_t vm_wchar;

// Finds a platform operation by name; null when the platform lacks it.
typedef void *(*vm_lookup_fn)(const char *name);

typedef void (*vm_sysevt_cb)(int32_t message, int32_t param);
typedef void (*vm_key_cb)(int32_t event, int32_t keycode);
typedef void (*vm_pen_cb)(int32_t event, int32_t x, int32_t y);
typedef void (*vm_timer_cb)(int32_t timer_id);
typedef void (*vm_tcp_cb)(int32_t handle, int32_t event);

// System events delivered to the sysevt callback.
enum : int32_t {
    VM_MSG_PAINT = 1,
    VM_MSG_INACTIVE = 3,
    VM_MSG_CREATE = 4,
    VM_MSG_QUIT = 5,
    VM_MSG_HIDE = 6,
};

// Key events delivered to the keyboard callback: a key held past the platform's long-press
// time gives a long press, then repeats at the platform's rate until it is let go.
enum : int32_t {
    VM_KEY_EVENT_UP = 1,
    VM_KEY_EVENT_DOWN = 2,
    VM_KEY_EVENT_LONG_PRESS = 3,
    VM_KEY_EVENT_REPEAT = 4,
};
// Key codes of the phone's keypad. The navigation, soft, call and end keys are small negative
// numbers; the digits, star and hash carry their ASCII characters. The launcher itself reacts
// to the right soft key only.
enum : int32_t {
    VM_KEY_UP = -1,
    VM_KEY_DOWN = -2,
    VM_KEY_LEFT = -3,
    VM_KEY_RIGHT = -4,
    VM_KEY_OK = -5,
    VM_KEY_LEFT_SOFTKEY = -6,
    VM_KEY_RIGHT_SOFTKEY = -7,
    VM_KEY_CALL = -8,
    VM_KEY_END = -9,
    VM_KEY_NUM0 = '0', // VM_KEY_NUM0 + n for the digit n
    VM_KEY_NUM9 = '9',
    VM_KEY_STAR = '*',
    VM_KEY_POUND = '#',
};

// Pen events delivered to the pen callback, with the point in screen pixels.
enum : int32_t {
    VM_PEN_EVENT_DOWN = 1,
    VM_PEN_EVENT_UP = 2,
    VM_PEN_EVENT_MOVE = 3,
};

// File open modes.
enum : uint32_t {
    VM_MODE_READ = 1,
    VM_MODE_CREATE_ALWAYS_WRITE = 4,
    VM_MODE_APPEND = 8,
};

// Origins for vm_file_seek.
enum : int32_t {
    VM_FILE_BEGIN = 1,
    VM_FILE_CURRENT = 2,
    VM_FILE_END = 3,
};

// TCP events delivered to the callback given to vm_tcp_connect: X(name, value).
#define VM_TCP_EVENT_LIST(X)                                                                       \
    X(VM_TCP_EVT_CONNECTED, 1)                                                                     \
    X(VM_TCP_EVT_CAN_WRITE, 2)                                                                     \
    X(VM_TCP_EVT_CAN_READ, 3)                                                                      \
    X(VM_TCP_EVT_PIPE_BROKEN, 4)                                                                   \
    X(VM_TCP_EVT_HOST_NOT_FOUND, 5)                                                                \
    X(VM_TCP_EVT_PIPE_CLOSED, 6)

#define VM_TCP_EVENT_ENUM(name, value) name = value,
enum : int32_t { VM_TCP_EVENT_LIST(VM_TCP_EVENT_ENUM) };
#undef VM_TCP_EVENT_ENUM

// The platform's name of a TCP event ("VM_TCP_EVT_CAN_READ"); "default" for any other code,
// the word the launcher logs for an event it does not know.
inline const char *vm_tcp_event_name(int32_t event) {
#define VM_TCP_EVENT_CASE(name, value)                                                             \
    case name:                                                                                     \
        return #name;
    switch (event) {
        VM_TCP_EVENT_LIST(VM_TCP_EVENT_CASE)
    default:
        return "default";
    }
#undef VM_TCP_EVENT_CASE
}

// Results of vm_tcp_connect besides a handle.
enum : int32_t {
    VM_TCP_ERR_NO_ENOUGH_RES = -1,
    VM_TCP_ERR_CREATE_FAILED = -2,
};

// Access-point routes passed to vm_tcp_connect.
enum : int32_t {
    VM_TCP_APN_NET = 1,
    VM_TCP_APN_WAP = 2,
};

// System property keys for vm_get_sys_property.
enum : int32_t {
    VM_SYS_PROPERTY_USER_AGENT = 2,
};

// The access-point record that vm_get_apn_info fills: the proxy port is the second
// 32-bit word, the proxy address a zero-terminated dotted text at byte 80.
enum : int32_t {
    VM_APN_INFO_SIZE = 192,
    VM_APN_PROXY_PORT_OFFSET = 4,
    VM_APN_PROXY_ADDR_OFFSET = 80,
    VM_APN_PROXY_ADDR_SIZE = 64,
};

// Colour given to vm_graphic_setcolor: only the RGB565 value is used for drawing.
struct vm_graphic_color {
    uint16_t vm_color_565;
};

// Size of an image in pixels, from vm_graphic_get_img_property_ex.
struct vm_graphic_imgprop {
    int32_t width;
    int32_t height;
};

// Local wall-clock time from vm_get_time.
struct vm_time_t {
    int32_t year;
    int32_t mon;  // 1 to 12
    int32_t day;  // 1 to 31
    int32_t hour; // 0 to 23
    int32_t min;
    int32_t sec;
};

// The buffer handed to a store module's command entry: the module writes a zero-terminated
// command of at most 1023 characters, or nothing.
enum : uint32_t {
    VM_SM_COMMAND_BUFFER_SIZE = 1024,
};

// Results of vm_sm_load besides a handle of 0 or more: the platform's two out-of-memory
// codes, which the launcher tells apart from every other failure (the user is asked to close
// applications). Other negative codes are the platform's own and mean only "not loaded".
enum : int32_t {
    VM_SM_LOAD_ERR_NO_MEMORY = -5,
    VM_SM_LOAD_ERR_NO_MEMORY_2 = -6,
};

// 1 for a vm_sm_load result that says the platform ran out of memory.
inline int32_t vm_sm_load_out_of_memory(int32_t result) {
    return result == VM_SM_LOAD_ERR_NO_MEMORY || result == VM_SM_LOAD_ERR_NO_MEMORY_2;
}

// The index given to vm_sm_get_func_entry for each entry of a store module.
enum : int32_t {
    VM_SM_ENTRY_START = 1,   // called with 1 once after each load
    VM_SM_ENTRY_EXIT = 2,    // asked to exit; the module reports later that it has
    VM_SM_ENTRY_COMMAND = 3, // fills the command buffer with a command or nothing
    VM_SM_ENTRY_POLL = 4,    // called before every command request
};

// Entry points handed out by vm_sm_get_func_entry for a loaded store module.
typedef int32_t (*vm_sm_start_entry)(int32_t arg);
typedef int32_t (*vm_sm_void_entry)(void);
typedef int32_t (*vm_sm_command_entry)(char *buffer);

// Optional host functions, looked up by name at each use.
typedef int32_t (*vm_start_app_fn)(const vm_wchar *path, int32_t parent_handle, int32_t value);
typedef int32_t (*vm_java_local_install_fn)(const vm_wchar *path);
typedef const vm_wchar *(*vm_tarsk_get_string_res_fn)(int32_t message_id);
