/*
 * Keeps a copy of the latest refusal with a running count, and turns a refusal into one line of
 * text. module_refusal_keep fills the shared state and, when asked, logs the text made from its
 * own copy. The other functions read that state or format whatever refusal they are given.
 */
#include "module_check/module_refusal.h"

#include "log/text_format.h"
#include "log/vm_log.h"

namespace {

// The refusals of the run: the last one, and how many there were.
struct RefusalsState {
    // Meaningful only while count is above 0: when zeroed, its cause reads as
    // MODULE_REFUSAL_SIGNATURE, which is 0.
    ModuleRefusal last;
    uint32_t count;
};

const RefusalsState REFUSALS_AT_START = {};
RefusalsState g_refusals = REFUSALS_AT_START;

} // namespace

void module_refusal_keep(const ModuleRefusal *refusal, bool log) {
    g_refusals.last = *refusal;
    // The text functions print path with %s, so the copy is ended here even if the caller's was
    // not.
    g_refusals.last.path[sizeof g_refusals.last.path - 1] = '\0';
    // Stops at the maximum: wrapping to 0 would make module_last_refusal deny a refusal that is
    // kept.
    if (g_refusals.count < UINT32_MAX) {
        ++g_refusals.count;
    }
    if (log) {
        char text[MODULE_REFUSAL_TEXT_SIZE];
        module_refusal_text(&g_refusals.last, text, sizeof text);
        LOG_TRACE("%s", text);
    }
}

const char *module_refusal_cause_name(ModuleRefusalCause cause) {
// Makes one case from each entry of the cause list, so a cause added there gets its name here too.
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

const ModuleRefusal *module_last_refusal(void) {
    // Points into the shared state, so the next refusal kept or a reset changes what the caller
    // sees.
    return g_refusals.count > 0 ? &g_refusals.last : nullptr;
}

uint32_t module_refusal_count(void) {
    return g_refusals.count;
}

void module_refusal_text(const ModuleRefusal *refusal, char *out, uint32_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    const char *path = refusal->path;
    switch (refusal->cause) {
    case MODULE_REFUSAL_SIGNATURE:
        // The line naming keys needs both ids; if either is empty, the general reason is used
        // instead.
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
    // Takes MODULE_REFUSAL_PLATFORM and also any value outside the list, so out always receives a
    // text.
    default:
        format_text(out, size, "%s refused: the platform does not take it (tag 5 gives %d)", path,
                    static_cast<int>(refusal->platform_result));
        break;
    }
}

void module_refusal_reset(void) {
    g_refusals = REFUSALS_AT_START;
}
