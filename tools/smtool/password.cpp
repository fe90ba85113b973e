/*
 * Obtains a secret key's password as bytes in guarded memory, either from a named file or from the
 * controlling terminal. Both public functions take the file whenever its path is set, so no
 * terminal is needed then. Otherwise a QuietTerminal lives for the whole dialogue, and its
 * destructor brings the echo back even when a prompt ends in a ToolError. Neither route returns an
 * empty password.
 */
#include "password.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_io.h"
#include "tool_error.h"

namespace smtool {

namespace {

const size_t PASSWORD_MAX = 1024;

// Drops one line end ("\n" or "\r\n") from the end.
void drop_line_end(SecretBuffer &password) {
    // Only one line end goes, and a '\r' only together with its '\n': "abc\r\n" shrinks from 5
    // bytes to 3, while "abc\n\n" keeps its first '\n'.
    size_t size = password.size();
    if (size > 0 && password.data()[size - 1] == '\n') {
        --size;
        if (size > 0 && password.data()[size - 1] == '\r') {
            --size;
        }
    }
    password.set_size(size);
}

SecretBuffer password_from_file(const std::string &path) {
    Fd fd = open_for_reading(path);
    SecretBuffer password(PASSWORD_MAX + 2);
    size_t size = 0;
    for (;;) {
        size_t n = read_at(fd, path, size, password.data() + size, password.capacity() - size);
        if (n == 0) {
            break;
        }
        size += n;
        // A full buffer must stop the loop: the next request would be for zero bytes, and a result
        // of 0 is taken as the end of the file.
        if (size == password.capacity()) {
            throw ToolError("the password in " + path + " is longer than " +
                            std::to_string(PASSWORD_MAX) + " bytes");
        }
    }
    password.set_size(size);
    drop_line_end(password);
    // Checked after the line end is dropped, so a file holding just "\n" counts as empty too.
    if (password.size() == 0) {
        throw ToolError("the password file " + path + " is empty");
    }
    return password;
}

// The controlling terminal, with echo off while the object lives.
class QuietTerminal {
  public:
    QuietTerminal() {
        fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) {
            // A constructor that throws gets no destructor call, so the descriptor is closed by
            // hand.
            if (fd_ >= 0) {
                ::close(fd_);
            }
            throw ToolError("no terminal to ask for the password: use --password-file FILE"
                            " (or --no-password when creating a key)");
        }
        struct termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        // TCSAFLUSH also discards input typed before the echo went off.
        tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    QuietTerminal(const QuietTerminal &) = delete;
    QuietTerminal &operator=(const QuietTerminal &) = delete;
    ~QuietTerminal() {
        // Flushing drops the unread rest of an overlong line, so it does not reach the shell.
        tcsetattr(fd_, TCSAFLUSH, &saved_);
        ::close(fd_);
    }

    SecretBuffer ask(const char *prompt) {
        say(prompt);
        SecretBuffer password(PASSWORD_MAX + 1);
        size_t size = 0;
        for (;;) {
            unsigned char c;
            ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || c == '\n') {
                break;
            }
            if (size == PASSWORD_MAX) {
                say("\n");
                throw ToolError("the password is longer than " + std::to_string(PASSWORD_MAX) +
                                " bytes");
            }
            password.data()[size++] = c;
        }
        // With echo off the user's Enter does not show, so the line is ended here.
        say("\n");
        password.set_size(size);
        drop_line_end(password);
        if (password.size() == 0) {
            throw ToolError("an empty password is not accepted");
        }
        return password;
    }

  private:
    void say(const char *text) {
        [[maybe_unused]] ssize_t n = ::write(fd_, text, std::strlen(text));
    }

    int fd_ = -1;
    struct termios saved_ {};
};

} // namespace

SecretBuffer new_password(const PasswordSource &source) {
    if (!source.password_file.empty()) {
        return password_from_file(source.password_file);
    }
    QuietTerminal terminal;
    SecretBuffer first = terminal.ask("Password for the new secret key: ");
    SecretBuffer second = terminal.ask("The same password again: ");
    // Sizes are compared first because sodium_memcmp reads first.size() bytes from both buffers;
    // its time does not depend on where they differ.
    if (first.size() != second.size() ||
        sodium_memcmp(first.data(), second.data(), first.size()) != 0) {
        throw ToolError("the two passwords differ");
    }
    return first;
}

SecretBuffer existing_password(const PasswordSource &source, const std::string &key_path) {
    if (!source.password_file.empty()) {
        return password_from_file(source.password_file);
    }
    QuietTerminal terminal;
    std::string prompt = "Password of " + key_path + ": ";
    return terminal.ask(prompt.c_str());
}

} // namespace smtool
