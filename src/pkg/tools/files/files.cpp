// Whole-file reads and crash-safe writes over the operating system.
#include "pkg/tools/files/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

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

#ifdef _WIN32
std::error_code LastError() noexcept {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

// A security descriptor whose only entry gives the process's user full access, and nobody else
// any: what 0600 is on POSIX. Inherited entries of the folder are shut out too. The entry names
// the file rights themselves rather than a generic right, so nothing depends on the generic
// right being mapped when the file is created.
class OwnerOnly {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
            code_ = LastError();
            return;
        }
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const BOOL read = GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        code_ = read == 0 ? LastError() : std::error_code();
        CloseHandle(token);
        if (code_) {
            return;
        }
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        if (InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) == 0 ||
            AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) == 0 ||
            InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) == 0 ||
            SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) == 0 ||
            SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0) {
            code_ = LastError();
            return;
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    const std::error_code& error() const noexcept { return code_; }
    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

private:
    std::error_code code_;
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};
#endif

// Writes the whole text to a new file and flushes it to the disk; the error is the system's.
std::error_code WriteNew(const std::string& path, std::string_view text, unsigned mode) {
#ifdef _WIN32
    // Windows has no permission bits: a mode that leaves out group and others makes the file
    // the user's alone; any other keeps the folder's inherited access.
    std::optional<OwnerOnly> owner;
    if ((mode & 077U) == 0) {
        owner.emplace();
        if (owner->error()) {
            return owner->error();
        }
    }
    const HANDLE file = CreateFileW(fs::u8path(path).c_str(), GENERIC_WRITE, 0,
                                    owner ? owner->attributes() : nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    std::error_code code;
    std::size_t written = 0;
    while (written < text.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(text.size() - written, std::size_t{1} << 30U));
        DWORD count = 0;
        if (WriteFile(file, text.data() + written, chunk, &count, nullptr) == 0) {
            code = LastError();
            break;
        }
        written += count;
    }
    // The rename must not reach the disk before the bytes it points at.
    if (!code && FlushFileBuffers(file) == 0) {
        code = LastError();
    }
    if (CloseHandle(file) == 0 && !code) {
        code = LastError();
    }
    return code;
#else
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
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
    return ReadFile(path, std::numeric_limits<std::size_t>::max());
}

gd::Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
    // Plain system calls rather than a stream: a stream's buffer throws on a failed read, and an
    // exception would leave its caller's engine callback half done.
    constexpr std::size_t kChunk = std::size_t{1} << 16U;
    std::string text;
    // How much to ask for next: a chunk, or one byte past the limit to tell "exactly" from "more".
    const auto next = [&]() noexcept {
        const std::size_t room = limit - text.size();
        return room >= kChunk ? kChunk : room + 1;
    };
#ifdef _WIN32
    const HANDLE file = CreateFileW(fs::u8path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failure("open", path, LastError());
    }
    std::error_code code;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return gd::Error("read " + path + ": not a regular file");
    }
    while (text.size() <= limit) {
        const std::size_t want = next();
        const std::size_t had = text.size();
        text.resize(had + want);
        DWORD count = 0;
        if (::ReadFile(file, text.data() + had, static_cast<DWORD>(want), &count, nullptr) == 0) {
            code = LastError();
            text.resize(had);
            break;
        }
        text.resize(had + count);
        if (count == 0) {
            break;
        }
    }
    CloseHandle(file);
#else
    // Without O_NONBLOCK a pipe nobody writes to would hold the open for ever; it is refused
    // below, and the flag means nothing to a regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        return Failure("open", path, {errno, std::generic_category()});
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        const std::error_code code(errno, std::generic_category());
        ::close(descriptor);
        return Failure("read", path, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return gd::Error("read " + path + ": not a regular file");
    }
    std::error_code code;
    while (text.size() <= limit) {
        const std::size_t want = next();
        const std::size_t had = text.size();
        text.resize(had + want);
        const ssize_t count = ::read(descriptor, text.data() + had, want);
        if (count < 0) {
            text.resize(had);
            if (errno == EINTR) {
                continue;
            }
            code = {errno, std::generic_category()};
            break;
        }
        text.resize(had + static_cast<std::size_t>(count));
        if (count == 0) {
            break;
        }
    }
    ::close(descriptor);
#endif
    if (code) {
        return Failure("read", path, code);
    }
    if (text.size() > limit) {
        return gd::Error("read " + path + ": larger than " + std::to_string(limit) + " bytes");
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
        code = LastError();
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
