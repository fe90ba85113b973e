// What a file given to smtool holds, told from its bytes, so that a public key given where
// the secret key belongs (or a module where a key belongs) is named as what it is rather
// than judged by the rules of the file that was meant.
#pragma once

#include <cstddef>
#include <string>

#include "file_io.h"

namespace smtool {

enum class FileKind { PUBLIC_KEY, SECRET_KEY, SIGNATURE, SIGNED_MODULE, OTHER };

// The kind of a whole small file's text: a signed module by its block's magic at the end;
// otherwise an optional untrusted comment line, then a base64 line whose length and first
// two bytes tell minisign's public key, secret key and signature apart. OTHER for anything
// else.
FileKind kind_of_text(const std::string &text);

// The kind of an open file of any size.
FileKind kind_of_file(const Fd &fd, const std::string &path);

// Reads a key or signature file of at most limit bytes. A file of another kind than wanted
// is an error that names what it is ("store.pub is a public key, not a secret key (did you
// mean store.key?)"); a file of no known kind is returned for its own parser to judge.
std::string read_key_file(const Fd &fd, const std::string &path, FileKind wanted, size_t limit);

} // namespace smtool
