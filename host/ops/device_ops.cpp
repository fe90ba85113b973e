// The phone itself: SIM, IMSI, system properties, the access point and the device's texts.
#include <cstring>
#include <map>
#include <string>

#include "base/ucs2_text.h"
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

namespace {

// The device's texts by message id, kept by the host for the whole run.
const vm_wchar *device_string(int32_t id) {
    // Map entries do not move when others are added, so a returned pointer holds until the text of
    // its own id changes.
    static std::map<int32_t, std::u16string> kept;
    const Profile &profile = runtime().profile;
    auto it = profile.host_strings.find(id);
    if (it == profile.host_strings.end()) {
        return nullptr;
    }
    std::u16string text = utf8_to_ucs2(it->second);
    std::u16string &stored = kept[id];
    if (stored != text) {
        stored = std::move(text); // an unchanged text keeps its address
    }
    return reinterpret_cast<const vm_wchar *>(stored.c_str());
}

// Answers for the user agent only. Size 0 is turned away first because size - 1 would wrap. A
// longer text is cut and still returns 0: 10 characters into a buffer of 8 copy 7 and put the
// terminator at index 7.
int32_t sys_property(int32_t key, char *buffer, uint32_t size) {
    if (buffer == nullptr || size == 0 || key != VM_SYS_PROPERTY_USER_AGENT) {
        return -1;
    }
    const std::string &agent = runtime().profile.device_user_agent;
    size_t n = std::min<size_t>(agent.size(), size - 1);
    std::memcpy(buffer, agent.data(), n);
    buffer[n] = '\0';
    return 0;
}

int32_t apn_info(uint8_t *record) {
    if (record == nullptr) {
        return -1;
    }
    const Profile &profile = runtime().profile;
    // The record must have room for VM_APN_INFO_SIZE bytes. Clearing it first also ends the proxy
    // address with a zero, since at most VM_APN_PROXY_ADDR_SIZE - 1 bytes are copied over it.
    std::memset(record, 0, VM_APN_INFO_SIZE);
    int32_t port = static_cast<int32_t>(profile.apn_port);
    // Copied bytewise because a plain byte pointer promises no alignment for an int32_t.
    std::memcpy(record + VM_APN_PROXY_PORT_OFFSET, &port, sizeof port);
    size_t n = std::min<size_t>(profile.apn_proxy.size(), VM_APN_PROXY_ADDR_SIZE - 1);
    std::memcpy(record + VM_APN_PROXY_ADDR_OFFSET, profile.apn_proxy.data(), n);
    return 0;
}

} // namespace

void register_device_ops(OpTable &table) {
    HOST_OP(table, vm_has_sim_card,
            []() -> int32_t { return runtime().profile.sim_present ? 1 : 0; });
    HOST_OP(table, vm_get_imsi, []() -> const char * {
        const Profile &profile = runtime().profile;
        // Null when there is no SIM or its IMSI is empty; otherwise the pointer is into the
        // profile's own string.
        return profile.sim_present && !profile.sim_imsi.empty() ? profile.sim_imsi.c_str()
                                                                : nullptr;
    });
    HOST_OP(table, vm_get_sys_property, sys_property);
    HOST_OP(table, vm_get_apn_info, apn_info);
    // Read once, while the table is filled, so the runtime and its profile must be there before
    // this call.
    if (runtime().profile.host_string_res) {
        table.set<vm_tarsk_get_string_res_fn>("vm_tarsk_get_string_res", device_string);
    }
}

} // namespace host
