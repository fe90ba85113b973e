/* The phone platform as a store module sees it, in C (C99, and C++): the types, the callbacks,
 * the constants, and the type of every platform operation, NAME_fn for the operation NAME
 * (vm_file_open_fn for vm_file_open), made from the one list of operations the launcher
 * itself is written against (platform/vm_ops.def, which says what each one does). A module
 * finds the operations by name through the host's lookup (sm_host_api.h). The launcher's own
 * C++ declarations of the same things are checked equal to these when the host is built. */
#ifndef SM_PLATFORM_H
#define SM_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A UCS-2 code unit: paths and drawn texts are zero-terminated arrays of these. */
typedef uint16_t vm_wchar;

typedef void (*vm_sysevt_cb)(int32_t message, int32_t param);
typedef void (*vm_key_cb)(int32_t event, int32_t keycode);
typedef void (*vm_pen_cb)(int32_t event, int32_t x, int32_t y);
typedef void (*vm_timer_cb)(int32_t timer_id);
typedef void (*vm_tcp_cb)(int32_t handle, int32_t event);

/* System events given to the system event callback. */
enum { VM_MSG_PAINT = 1, VM_MSG_INACTIVE = 3, VM_MSG_CREATE = 4, VM_MSG_QUIT = 5, VM_MSG_HIDE = 6 };

/* Key events given to the keyboard callback. */
enum {
    VM_KEY_EVENT_UP = 1,
    VM_KEY_EVENT_DOWN = 2,
    VM_KEY_EVENT_LONG_PRESS = 3,
    VM_KEY_EVENT_REPEAT = 4
};

/* Key codes: the navigation and soft keys are small negative numbers; the digits, star and
 * hash carry their ASCII characters. */
enum {
    VM_KEY_UP = -1,
    VM_KEY_DOWN = -2,
    VM_KEY_LEFT = -3,
    VM_KEY_RIGHT = -4,
    VM_KEY_OK = -5,
    VM_KEY_LEFT_SOFTKEY = -6,
    VM_KEY_RIGHT_SOFTKEY = -7,
    VM_KEY_NUM0 = '0', /* VM_KEY_NUM0 + n for the digit n */
    VM_KEY_NUM9 = '9',
    VM_KEY_STAR = '*',
    VM_KEY_POUND = '#'
};

/* File open modes of vm_file_open. */
enum { VM_MODE_READ = 1, VM_MODE_CREATE_ALWAYS_WRITE = 4, VM_MODE_APPEND = 8 };

/* Origins for vm_file_seek. */
enum { VM_FILE_BEGIN = 1, VM_FILE_CURRENT = 2, VM_FILE_END = 3 };

/* TCP events given to the callback of vm_tcp_connect. */
enum {
    VM_TCP_EVT_CONNECTED = 1,
    VM_TCP_EVT_CAN_WRITE = 2,
    VM_TCP_EVT_CAN_READ = 3,
    VM_TCP_EVT_PIPE_BROKEN = 4,
    VM_TCP_EVT_HOST_NOT_FOUND = 5,
    VM_TCP_EVT_PIPE_CLOSED = 6
};

/* Results of vm_tcp_connect besides a handle, and the routes it takes. */
enum { VM_TCP_ERR_NO_ENOUGH_RES = -1, VM_TCP_ERR_CREATE_FAILED = -2 };
enum { VM_TCP_APN_NET = 1, VM_TCP_APN_WAP = 2 };

/* System property keys of vm_get_sys_property. */
enum { VM_SYS_PROPERTY_USER_AGENT = 2 };

/* The access-point record of vm_get_apn_info: the proxy port is the second 32-bit word, the
 * proxy address a zero-terminated dotted text at byte 80. */
enum {
    VM_APN_INFO_SIZE = 192,
    VM_APN_PROXY_PORT_OFFSET = 4,
    VM_APN_PROXY_ADDR_OFFSET = 80,
    VM_APN_PROXY_ADDR_SIZE = 64
};

/* The colour of vm_graphic_setcolor: only the RGB565 value is used for drawing. */
struct vm_graphic_color {
    uint16_t vm_color_565;
};
typedef struct vm_graphic_color vm_graphic_color;

/* The size of an image in pixels, from vm_graphic_get_img_property_ex. */
struct vm_graphic_imgprop {
    int32_t width;
    int32_t height;
};
typedef struct vm_graphic_imgprop vm_graphic_imgprop;

/* Local wall-clock time from vm_get_time. */
struct vm_time_t {
    int32_t year;
    int32_t mon;  /* 1 to 12 */
    int32_t day;  /* 1 to 31 */
    int32_t hour; /* 0 to 23 */
    int32_t min;
    int32_t sec;
};
typedef struct vm_time_t vm_time_t;

/* The command buffer given to entry 3: the module writes a zero-terminated command of at most
 * 1023 characters, or nothing. */
enum { VM_SM_COMMAND_BUFFER_SIZE = 1024 };

/* Results of vm_sm_load besides a handle: the platform's two out-of-memory codes. */
enum { VM_SM_LOAD_ERR_NO_MEMORY = -5, VM_SM_LOAD_ERR_NO_MEMORY_2 = -6 };

/* The store module's numbered entries, and their types. */
enum {
    VM_SM_ENTRY_START = 1,   /* called with 1 once after each load */
    VM_SM_ENTRY_EXIT = 2,    /* asked to exit; the module reports later that it has */
    VM_SM_ENTRY_COMMAND = 3, /* fills the command buffer with a command or nothing */
    VM_SM_ENTRY_POLL = 4     /* called before every command request */
};
typedef int32_t (*vm_sm_start_entry)(int32_t arg);
typedef int32_t (*vm_sm_void_entry)(void);
typedef int32_t (*vm_sm_command_entry)(char *buffer);

/* The type of each platform operation: NAME_fn for NAME. */
#define VM_OP(ret, name, params, args, fail) typedef ret(*name##_fn) params;
#define VM_OP_VOID(name, params, args) typedef void(*name##_fn) params;
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID

#ifdef __cplusplus
}
#endif

#endif
