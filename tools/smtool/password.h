// Passwords of encrypted secret keys: read from a file, or asked on the terminal without
// echo. Never printed, kept only in guarded memory.
#pragma once

#include <string>

#include "secret_buffer.h"

namespace smtool {

// Where a password comes from: a file when password_file is set, otherwise the terminal.
struct PasswordSource {
    std::string password_file;
};

// The password for a key being created: from the file, or asked twice on the terminal.
SecretBuffer new_password(const PasswordSource &source);

// The password of an existing key: from the file, or asked once on the terminal.
SecretBuffer existing_password(const PasswordSource &source, const std::string &key_path);

} // namespace smtool
