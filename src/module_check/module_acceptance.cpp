#include "module_check/module_acceptance.h"

#include "common/launcher_limits.h"
#include "common/wide_path.h"
#include "log/text_format.h"
#include "log/vm_log.h"
#include "module_check/crash_mark.h"
#include "module_check/module_refusal.h"
#include "module_check/module_trust.h"
#include "module_check/version_record.h"
#include "platform/vm_platform.h"
#include "storage/file_helpers.h"
#include "storage/storage_paths.h"

namespace {

// What the checks of an existing module file found.
enum ModuleVerdict {
    MODULE_VALID,     // the platform takes it, the operator signed it, it is not older
    MODULE_REFUSED,   // the signature check refuses the file itself: it can never be valid
    MODULE_OUTDATED,  // signed by the operator, but older than the recorded version
    MODULE_UNDECIDED, // not valid now: a read failed, the key is not there, or the platform
                      // said no for a reason only it knows
    MODULE_CRASHED,   // valid but for its release, which died at its last two starts
};

// Whether a module of this version is older than the recorded one, which *recorded then
// receives. A damaged record counts as none, and is logged.
bool below_record(uint32_t version, uint32_t *recorded) {
    *recorded = 0;
    VersionRecordState state = version_record_read(recorded);
    if (state == VERSION_RECORD_DAMAGED) {
        LOG_TRACE("vesksm.ver is damaged, treated as absent");
    }
    if (state != VERSION_RECORD_FOUND || version >= *recorded) {
        return false;
    }
    LOG_TRACE("vsm version %u is older than the recorded %u", static_cast<unsigned>(version),
              static_cast<unsigned>(*recorded));
    return true;
}

// Keeps why the file at refusal.path was refused and says so in one line.
ModuleVerdict refuse(ModuleRefusal &refusal, ModuleRefusalCause cause, ModuleVerdict verdict) {
    refusal.cause = cause;
    // An older module has its own line already, about the record.
    module_refusal_keep(&refusal, cause != MODULE_REFUSAL_OLDER);
    return verdict;
}

// The platform's tag, then the signature, both always asked; then the signed version against
// the record, and the release against the crash mark. Every refusal is kept
// (module_check/module_refusal.h) and logged with its reason. *release receives what a valid
// module is, zeros otherwise.
ModuleVerdict judge_module(const char *path, ModuleRelease *release) {
    *release = ModuleRelease{};
    ModuleRefusal refusal = {};
    format_text(refusal.path, sizeof refusal.path, "%s", path);
    WideStoragePath wide(path);
    int32_t tag_size = 0; // filled by the platform, not needed here
    int32_t tag = vm_get_vm_tag(wide.text, STORAGE_MODULE_TAG, nullptr, &tag_size);
    refusal.platform_result = tag;
    SignedVersion signed_version = {MODULE_VERSION_NONE, 0, {}};
    ModuleKeyIds key_ids;
    ModuleSigResult signature = module_origin_check(path, &signed_version, &key_ids);
    if (signature != MODULE_SIG_OK) {
        refusal.signature = signature;
        format_text(refusal.signed_by, sizeof refusal.signed_by, "%s", key_ids.signed_by);
        format_text(refusal.trusted, sizeof refusal.trusted, "%s", key_ids.trusted);
        return refuse(refusal, MODULE_REFUSAL_SIGNATURE,
                      module_refusal_is_definite(signature) ? MODULE_REFUSED : MODULE_UNDECIDED);
    }
    // The operator's tools never sign such a comment: as final as a bad signature.
    if (signed_version.field == MODULE_VERSION_MALFORMED) {
        return refuse(refusal, MODULE_REFUSAL_VERSION_MALFORMED, MODULE_REFUSED);
    }
    if (tag != 1) {
        return refuse(refusal, MODULE_REFUSAL_PLATFORM, MODULE_UNDECIDED);
    }
    refusal.version = signed_version.number;
    if (below_record(signed_version.number, &refusal.recorded)) {
        return refuse(refusal, MODULE_REFUSAL_OLDER, MODULE_OUTDATED);
    }
    ModuleRelease candidate = {signed_version.number, {}};
    for (uint32_t i = 0; i < MODULE_SIG_DIGEST_BYTES; ++i) {
        candidate.digest[i] = signed_version.digest[i];
    }
    if (crash_mark_refuses(&candidate)) {
        return refuse(refusal, MODULE_REFUSAL_CRASHED, MODULE_CRASHED);
    }
    *release = candidate;
    return MODULE_VALID;
}

} // namespace

int32_t install_module(const char *source, uint32_t version) {
    StoragePath module;
    int32_t result = replace_file(source, get_module_path(&module));
    // Only a module that took the module path's place moves the record.
    if (result >= 0) {
        version_record_update(version);
    }
    return result;
}

int32_t install_common_module(void) {
    const char *common = get_common_module_path();
    if (!file_exists(common)) {
        return 0;
    }
    // Only a valid module may take the installed one's place: a broken common file would
    // otherwise destroy a good module.
    ModuleRelease release;
    ModuleVerdict verdict = judge_module(common, &release);
    if (verdict == MODULE_VALID) {
        return install_module(common, release.version);
    }
    // A check that could not be made says nothing about the file, and an older module is the
    // operator's own file: both stay. Only a file refused for itself goes.
    if (verdict == MODULE_REFUSED || verdict == MODULE_CRASHED) {
        LOG_TRACE("common vsm is invalid, delete file");
        delete_file(common);
    }
    return 0;
}

ModuleCheck check_module_file(const char *path, ModuleRelease *release) {
    *release = ModuleRelease{};
    if (path == nullptr) {
        return MODULE_CHECK_INVALID;
    }
    if (!file_exists(path)) {
        LOG_TRACE("fails to open file %s", path);
        return MODULE_CHECK_MISSING;
    }
    switch (judge_module(path, release)) {
    case MODULE_VALID:
        return MODULE_CHECK_VALID;
    case MODULE_UNDECIDED:
        return MODULE_CHECK_UNDECIDED;
    case MODULE_CRASHED:
        return MODULE_CHECK_CRASHED;
    default:
        return MODULE_CHECK_INVALID;
    }
}

bool is_valid_module_with_version(const char *path, uint32_t *version) {
    ModuleRelease release;
    bool valid = check_module_file(path, &release) == MODULE_CHECK_VALID;
    *version = release.version;
    return valid;
}

bool is_valid_module(const char *path) {
    uint32_t version = 0;
    return is_valid_module_with_version(path, &version);
}
