#include "storage/module_refusal.h"

#include <string.h>

#include "platform/text_format.h"
#include "platform/vm_log.h"

namespace {

ModuleRefusal g_last;
// A zeroed record reads as cause 0, MODULE_REFUSAL_SIGNATURE, so g_last alone cannot show that
// nothing was refused.
bool g_refused = false;

} // namespace

void module_refusal_keep(const ModuleRefusal *refusal, bool log) {
    g_last = *refusal;
    // The path is printed with %s, so it must end inside its array; the log text is therefore made
    // from this copy, not from the caller's record.
    g_last.path[sizeof g_last.path - 1] = '\0';
    g_refused = true;
    if (log) {
        char text[MODULE_REFUSAL_TEXT_SIZE];
        module_refusal_text(&g_last, text, sizeof text);
        LOG_TRACE("%s", text);
    }
}

const char *module_refusal_cause_name(ModuleRefusalCause cause) {
#define MODULE_REFUSAL_CAUSE_CASE(name, short_name)                                                \
    case name:                                                                                     \
        return short_name;
    switch (cause) {
        MODULE_REFUSAL_CAUSE_LIST(MODULE_REFUSAL_CAUSE_CASE)
    default:
        return "";
    }
#undef MODULE_REFUSAL_CAUSE_CASE
}

// The pointer leads to the static record itself, so the next module_refusal_keep changes what an
// earlier caller sees.
const ModuleRefusal *module_last_refusal(void) {
    return g_refused ? &g_last : nullptr;
}

void module_refusal_text(const ModuleRefusal *refusal, char *out, uint32_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    const char *path = refusal->path;
    switch (refusal->cause) {
    case MODULE_REFUSAL_SIGNATURE:
        if (refusal->signature == MODULE_SIG_KEY_ID_MISMATCH && refusal->signed_by[0] != '\0' &&
            refusal->trusted[0] != '\0') {
            format_text(out, size, "%s refused: signed by key %s, sm.pub holds %s", path,
                        refusal->signed_by, refusal->trusted);
        } else {
            format_text(out, size, "%s refused: %s", path, module_sig_reason(refusal->signature));
        }
        break;
    case MODULE_REFUSAL_VERSION_MALFORMED:
        format_text(out, size, "%s refused: its version field is malformed", path);
        break;
    case MODULE_REFUSAL_OLDER:
        format_text(out, size, "%s refused: version %u is older than the recorded %u", path,
                    static_cast<unsigned>(refusal->version),
                    static_cast<unsigned>(refusal->recorded));
        break;
    case MODULE_REFUSAL_CRASHED:
        format_text(out, size, "%s refused: crashed at its last two starts", path);
        break;
    default:
        format_text(out, size, "%s refused: the platform does not take it (tag 5 gives %d)", path,
                    static_cast<int>(refusal->platform_result));
        break;
    }
}

void module_refusal_reset(void) {
    memset(&g_last, 0, sizeof g_last);
    g_refused = false;
}
