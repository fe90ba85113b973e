// The store module's C declarations of the platform (sm_platform.h) are the launcher's own
// (platform/vm_types.h, vm_ops.def), checked here when the host is built: every constant of the
// same value, every structure of the same layout, every callback and entry of the same type,
// and every operation's type the type the launcher calls it by. The C header is read into a
// namespace of its own, so the two sets of names meet only in these checks.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/vm_platform.h"

namespace c_api {
#include "modules/sm_platform.h"
} // namespace c_api

namespace {

#define SAME_CONSTANT(name)                                                                        \
    static_assert(static_cast<int64_t>(c_api::name) == static_cast<int64_t>(::name), #name);
SAME_CONSTANT(VM_MSG_PAINT)
SAME_CONSTANT(VM_MSG_INACTIVE)
SAME_CONSTANT(VM_MSG_CREATE)
SAME_CONSTANT(VM_MSG_QUIT)
SAME_CONSTANT(VM_MSG_HIDE)
SAME_CONSTANT(VM_KEY_EVENT_UP)
SAME_CONSTANT(VM_KEY_EVENT_DOWN)
SAME_CONSTANT(VM_KEY_EVENT_LONG_PRESS)
SAME_CONSTANT(VM_KEY_EVENT_REPEAT)
SAME_CONSTANT(VM_KEY_UP)
SAME_CONSTANT(VM_KEY_DOWN)
SAME_CONSTANT(VM_KEY_LEFT)
SAME_CONSTANT(VM_KEY_RIGHT)
SAME_CONSTANT(VM_KEY_OK)
SAME_CONSTANT(VM_KEY_LEFT_SOFTKEY)
SAME_CONSTANT(VM_KEY_RIGHT_SOFTKEY)
SAME_CONSTANT(VM_KEY_NUM0)
SAME_CONSTANT(VM_KEY_NUM9)
SAME_CONSTANT(VM_KEY_STAR)
SAME_CONSTANT(VM_KEY_POUND)
SAME_CONSTANT(VM_MODE_READ)
SAME_CONSTANT(VM_MODE_CREATE_ALWAYS_WRITE)
SAME_CONSTANT(VM_MODE_APPEND)
SAME_CONSTANT(VM_FILE_BEGIN)
SAME_CONSTANT(VM_FILE_CURRENT)
SAME_CONSTANT(VM_FILE_END)
SAME_CONSTANT(VM_TCP_EVT_CONNECTED)
SAME_CONSTANT(VM_TCP_EVT_CAN_WRITE)
SAME_CONSTANT(VM_TCP_EVT_CAN_READ)
SAME_CONSTANT(VM_TCP_EVT_PIPE_BROKEN)
SAME_CONSTANT(VM_TCP_EVT_HOST_NOT_FOUND)
SAME_CONSTANT(VM_TCP_EVT_PIPE_CLOSED)
SAME_CONSTANT(VM_TCP_ERR_NO_ENOUGH_RES)
SAME_CONSTANT(VM_TCP_ERR_CREATE_FAILED)
SAME_CONSTANT(VM_TCP_APN_NET)
SAME_CONSTANT(VM_TCP_APN_WAP)
SAME_CONSTANT(VM_SYS_PROPERTY_USER_AGENT)
SAME_CONSTANT(VM_APN_INFO_SIZE)
SAME_CONSTANT(VM_APN_PROXY_PORT_OFFSET)
SAME_CONSTANT(VM_APN_PROXY_ADDR_OFFSET)
SAME_CONSTANT(VM_APN_PROXY_ADDR_SIZE)
SAME_CONSTANT(VM_SM_COMMAND_BUFFER_SIZE)
SAME_CONSTANT(VM_SM_LOAD_ERR_NO_MEMORY)
SAME_CONSTANT(VM_SM_LOAD_ERR_NO_MEMORY_2)
SAME_CONSTANT(VM_SM_ENTRY_START)
SAME_CONSTANT(VM_SM_ENTRY_EXIT)
SAME_CONSTANT(VM_SM_ENTRY_COMMAND)
SAME_CONSTANT(VM_SM_ENTRY_POLL)
#undef SAME_CONSTANT

// The C structures as the launcher's, field by field.
#define SAME_FIELD(type, field)                                                                    \
    static_assert(offsetof(c_api::type, field) == offsetof(::type, field) &&                       \
                      std::is_same_v<decltype(c_api::type::field), decltype(::type::field)>,       \
                  #type "." #field);
#define SAME_SIZE(type)                                                                            \
    static_assert(                                                                                 \
        sizeof(c_api::type) == sizeof(::type) && alignof(c_api::type) == alignof(::type), #type);
SAME_SIZE(vm_graphic_color)
SAME_FIELD(vm_graphic_color, vm_color_565)
SAME_SIZE(vm_graphic_imgprop)
SAME_FIELD(vm_graphic_imgprop, width)
SAME_FIELD(vm_graphic_imgprop, height)
SAME_SIZE(vm_time_t)
SAME_FIELD(vm_time_t, year)
SAME_FIELD(vm_time_t, mon)
SAME_FIELD(vm_time_t, day)
SAME_FIELD(vm_time_t, hour)
SAME_FIELD(vm_time_t, min)
SAME_FIELD(vm_time_t, sec)
#undef SAME_FIELD
#undef SAME_SIZE

// A C type with each of the C structures in it replaced by the launcher's, so that a function
// type can be compared whole.
template <typename T> struct as_launcher { using type = T; };
template <typename T> using as_launcher_t = typename as_launcher<T>::type;
template <> struct as_launcher<c_api::vm_graphic_color> { using type = ::vm_graphic_color; };
template <> struct as_launcher<c_api::vm_graphic_imgprop> { using type = ::vm_graphic_imgprop; };
template <> struct as_launcher<c_api::vm_time_t> { using type = ::vm_time_t; };
template <typename T> struct as_launcher<T *> { using type = as_launcher_t<T> *; };
template <typename T> struct as_launcher<const T> { using type = const as_launcher_t<T>; };
template <typename R, typename... A> struct as_launcher<R (*)(A...)> {
    using type = as_launcher_t<R> (*)(as_launcher_t<A>...);
};

#define SAME_TYPE(c_type, launcher_type)                                                           \
    static_assert(std::is_same_v<as_launcher_t<c_api::c_type>, launcher_type>, #c_type);
SAME_TYPE(vm_wchar, ::vm_wchar)
SAME_TYPE(vm_sysevt_cb, ::vm_sysevt_cb)
SAME_TYPE(vm_key_cb, ::vm_key_cb)
SAME_TYPE(vm_pen_cb, ::vm_pen_cb)
SAME_TYPE(vm_timer_cb, ::vm_timer_cb)
SAME_TYPE(vm_tcp_cb, ::vm_tcp_cb)
SAME_TYPE(vm_sm_start_entry, ::vm_sm_start_entry)
SAME_TYPE(vm_sm_void_entry, ::vm_sm_void_entry)
SAME_TYPE(vm_sm_command_entry, ::vm_sm_command_entry)
#define VM_OP(ret, name, params, args, fail) SAME_TYPE(name##_fn, decltype(&::name))
#define VM_OP_VOID(name, params, args) SAME_TYPE(name##_fn, decltype(&::name))
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID
#undef SAME_TYPE

} // namespace
