/*
 * Tells keys, signatures and signed modules apart by content, so that a file given in the wrong
 * place is named for what it is. A module is known by the magic at its end, the others by the
 * decoded length and first two bytes of their base64 line. read_key_file builds on this: it
 * refuses a recognised wrong kind and, for a mixed-up key pair, points to the other half when that
 * file exists.
 */
#include "file_kind.h"

#include <sodium.h>
#include <unistd.h>

#include <cstring>

#include "module_check/module_signature.h"
#include "tool_error.h"

namespace smtool {

namespace {

const char UNTRUSTED_PREFIX[] = "untrusted comment:";
// Decoded lengths of minisign's base64 lines: algorithm, key id, then the key or signature.
const size_t PUBLIC_KEY_LINE = 2 + 8 + 32;
const size_t SIGNATURE_LINE = 2 + 8 + 64;
// The longest of the three, so it also sizes the decoding buffer in kind_of_text.
const size_t SECRET_KEY_LINE = 158;
// The most text kind_of_file reads to tell a small file's kind.
const size_t KIND_TEXT_MAX = 4096;

// The first line that is not an untrusted comment, without its line end.
std::string key_line(const std::string &text) {
    size_t start = 0;
    // Only a comment on the very first line is skipped. If nothing follows it, the result is empty
    // and the kind becomes OTHER.
    if (text.compare(0, sizeof UNTRUSTED_PREFIX - 1, UNTRUSTED_PREFIX) == 0) {
        size_t end = text.find('\n');
        if (end == std::string::npos) {
            return "";
        }
        start = end + 1;
    }
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    // A carriage return left from a CRLF file would stop the base64 decoding short of the line's
    // end, and the key would not be recognised.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

const char *phrase(FileKind kind) {
    switch (kind) {
    case FileKind::PUBLIC_KEY:
        return "a public key";
    case FileKind::SECRET_KEY:
        return "a secret key";
    case FileKind::SIGNATURE:
        return "a signature";
    case FileKind::SIGNED_MODULE:
        return "a signed module";
    case FileKind::OTHER:
        break;
    }
    return "something else";
}

// The file beside path that holds the other half of a key pair, when it is there:
// "keys/store.pub" for "keys/store.key".
std::string other_half(const std::string &path, FileKind wanted) {
    const char *from = wanted == FileKind::SECRET_KEY ? ".pub" : ".key";
    const char *to = wanted == FileKind::SECRET_KEY ? ".key" : ".pub";
    // The size test demands a name before the extension, so a file called just ".key" has no other
    // half.
    if (path.size() <= 4 || path.compare(path.size() - 4, 4, from) != 0) {
        return "";
    }
    std::string other = path.substr(0, path.size() - 4) + to;
    return access(other.c_str(), F_OK) == 0 ? other : "";
}

// For store.key given as a public key, with store.pub beside it, the message ends "(did you mean
// store.pub?)".
[[noreturn]] void wrong_kind(const std::string &path, FileKind found, FileKind wanted) {
    std::string text = path + " is " + phrase(found) + ", not " + phrase(wanted);
    bool key_pair = (found == FileKind::PUBLIC_KEY && wanted == FileKind::SECRET_KEY) ||
                    (found == FileKind::SECRET_KEY && wanted == FileKind::PUBLIC_KEY);
    std::string other = key_pair ? other_half(path, wanted) : "";
    throw ToolError(other.empty() ? text : text + " (did you mean " + other + "?)");
}

} // namespace

FileKind kind_of_text(const std::string &text) {
    const std::string magic = MODULE_SIG_MAGIC;
    // Tested before the text forms because a payload can begin with anything, even a line that
    // looks like a key.
    if (text.size() >= magic.size() &&
        text.compare(text.size() - magic.size(), magic.size(), magic) == 0) {
        return FileKind::SIGNED_MODULE;
    }
    const std::string line = key_line(text);
    // The spare byte lets a value one byte too long decode and then match no length; anything
    // longer fails to decode. Both end as OTHER.
    unsigned char decoded[SECRET_KEY_LINE + 1];
    size_t len = 0;
    const char *end = nullptr;
    // Given an end pointer, sodium_base642bin succeeds even if it stops at a foreign character, so
    // end must be compared with the line's end. The length test protects the two-byte comparisons
    // below.
    if (line.empty() ||
        sodium_base642bin(decoded, sizeof decoded, line.data(), line.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != line.data() + line.size() || len < 2) {
        return FileKind::OTHER;
    }
    const bool ed = std::memcmp(decoded, "Ed", 2) == 0;
    FileKind kind = FileKind::OTHER;
    if (len == PUBLIC_KEY_LINE && ed) {
        kind = FileKind::PUBLIC_KEY;
    } else if (len == SECRET_KEY_LINE && ed) {
        // Signatures alone may also start with "ED", minisign's mark for a prehashed one.
        kind = FileKind::SECRET_KEY;
    } else if (len == SIGNATURE_LINE && (ed || std::memcmp(decoded, "ED", 2) == 0)) {
        kind = FileKind::SIGNATURE;
    }
    // These bytes may be a secret key.
    sodium_memzero(decoded, sizeof decoded);
    return kind;
}

FileKind kind_of_file(const Fd &fd, const std::string &path) {
    uint64_t size = file_size(fd, path);
    if (size <= KIND_TEXT_MAX) {
        std::string text = read_small_file(fd, path, KIND_TEXT_MAX);
        FileKind kind = kind_of_text(text);
        sodium_memzero(text.data(), text.size());
        return kind;
    }
    char magic[sizeof MODULE_SIG_MAGIC - 1];
    // Size is above KIND_TEXT_MAX here, so the subtraction cannot wrap. Only the tail is read,
    // however large the file.
    bool signed_module =
        read_at(fd, path, size - sizeof magic, magic, sizeof magic) == sizeof magic &&
        std::memcmp(magic, MODULE_SIG_MAGIC, sizeof magic) == 0;
    return signed_module ? FileKind::SIGNED_MODULE : FileKind::OTHER;
}

std::string read_key_file(const Fd &fd, const std::string &path, FileKind wanted, size_t limit) {
    if (file_size(fd, path) > limit) {
        // Asks for the kind before complaining of the size, so a large module given as a key is
        // called a module.
        FileKind found = kind_of_file(fd, path);
        if (found != wanted && found != FileKind::OTHER) {
            wrong_kind(path, found, wanted);
        }
        throw ToolError(path + " is larger than " + std::to_string(limit) +
                        " bytes, too large for " + phrase(wanted) + " file");
    }
    std::string text = read_small_file(fd, path, limit);
    FileKind found = kind_of_text(text);
    // OTHER is let through, so the caller still has to parse the text and reject what is no key.
    if (found != wanted && found != FileKind::OTHER) {
        // Has to happen first, since wrong_kind throws and never returns.
        sodium_memzero(text.data(), text.size());
        wrong_kind(path, found, wanted);
    }
    return text;
}

} // namespace smtool
