// Whole-file reads and crash-safe writes over the operating system.
#include "pkg/tools/files/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pkg::tools::files {

namespace fs = std::filesystem;

namespace {

gd::Error Failure(std::string_view what, const std::string& path, const std::error_code& code) {
    return gd::Error(std::string(what) + " " + path + ": " + code.message());
}

int ProcessID() noexcept {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Writes and flushes the whole text to a new file; the error is the system's.
std::error_code WriteNew(const std::string& path, std::string_view text, unsigned mode) {
#ifdef _WIN32
    (void)mode;
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    if (!out) {
        return std::make_error_code(std::errc::io_error);
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
        return std::make_error_code(std::errc::io_error);
    }
    return {};
#else
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                  static_cast<mode_t>(mode));
    if (descriptor < 0) {
        return {errno, std::generic_category()};
    }
    std::error_code code;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = {errno, std::generic_category()};
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (!code && ::fsync(descriptor) != 0) {
        code = {errno, std::generic_category()};
    }
    if (::close(descriptor) != 0 && !code) {
        code = {errno, std::generic_category()};
    }
    return code;
#endif
}

} // namespace

gd::Result<std::string> ReadFile(const std::string& path) {
    errno = 0;
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) {
        const std::error_code code(errno != 0 ? errno : ENOENT, std::generic_category());
        return Failure("open", path, code);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return Failure("read", path, std::make_error_code(std::errc::io_error));
    }
    return text;
}

gd::Result<void> WriteFileAtomically(const std::string& path, std::string_view text,
                                     unsigned mode) {
    const std::string temporary = path + ".tmp" + std::to_string(ProcessID());
    std::error_code ignored;
    // A temporary left by a crashed earlier run of this process id would block the exclusive open.
    fs::remove(fs::u8path(temporary), ignored);
    if (const std::error_code code = WriteNew(temporary, text, mode)) {
        fs::remove(fs::u8path(temporary), ignored);
        return Failure("write", path, code);
    }
    std::error_code code;
#ifdef _WIN32
    if (MoveFileExW(fs::u8path(temporary).c_str(), fs::u8path(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        code = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    }
#else
    fs::rename(fs::u8path(temporary), fs::u8path(path), code);
#endif
    if (code) {
        fs::remove(fs::u8path(temporary), ignored);
        return Failure("rename", path, code);
    }
    return {};
}

bool IsInside(const std::string& path, const std::string& folder) {
    std::error_code code;
    const fs::path base = fs::weakly_canonical(fs::absolute(fs::u8path(folder), code), code);
    if (code) {
        return false;
    }
    const fs::path target = fs::weakly_canonical(fs::absolute(fs::u8path(path), code), code);
    if (code) {
        return false;
    }
    const fs::path relative = target.lexically_relative(base);
    if (relative.empty() || relative == ".") {
        return false;
    }
    const std::string first = relative.begin()->string();
    return first != "..";
}

} // namespace pkg::tools::files
