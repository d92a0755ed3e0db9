// Whole-file reads and crash-safe writes over the operating system.
#include "pkg/tools/files/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pkg::tools::files {

namespace fs = std::filesystem;

namespace {

gd::Error Failure(std::string_view what, const std::string& path, const std::error_code& code) {
    return gd::Error(std::string(what) + " " + path + ": " + code.message());
}

// Between a file's name and the id of the process writing it, in the name of its temporary.
constexpr std::string_view kTemporaryMark = ".tmp";
// No write and rename of a file takes this long; a temporary older than it is stale whatever
// process holds the id in its name now.
constexpr auto kOldestWrite = std::chrono::hours(1);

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

bool ProcessRunning(int id) noexcept {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        // A process of another user is there all the same.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
#else
bool ProcessRunning(int id) noexcept {
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}
#endif

// The path's text as UTF-8 on every system.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// The process id a temporary's name ends in, exactly as WriteFileAtomically writes it (decimal,
// no sign, no leading zero); 0 for any other ending.
int TemporaryOwner(std::string_view digits) noexcept {
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') {
        return 0;
    }
    long long id = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        id = id * 10 + (digit - '0');
    }
    return id <= std::numeric_limits<int>::max() ? static_cast<int>(id) : 0;
}

#ifdef _WIN32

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
    std::string temporary = path;
    temporary.append(kTemporaryMark).append(std::to_string(ProcessID()));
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

Leftovers RemoveStaleTemporaries(const std::string& path) {
    Leftovers leftovers;
    const fs::path target = fs::u8path(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string prefix = Utf8(target.filename()).append(kTemporaryMark);
    // Gathered first and removed afterwards: a listing that is changed under it may skip names.
    std::vector<fs::path> stale;
    std::error_code code;
    fs::directory_iterator entries(folder, code);
    const auto now = fs::file_time_type::clock::now();
    for (; !code && entries != fs::directory_iterator(); entries.increment(code)) {
        const fs::directory_entry& entry = *entries;
        const std::string name = Utf8(entry.path().filename());
        if (!name.starts_with(prefix)) {
            continue;
        }
        const int owner = TemporaryOwner(std::string_view(name).substr(prefix.size()));
        std::error_code ignored;
        // The entry itself, never what a link leads to: a link is no temporary of ours.
        if (owner == 0 || !fs::is_regular_file(entry.symlink_status(ignored))) {
            continue;
        }
        const fs::file_time_type written = entry.last_write_time(ignored);
        const bool old = !ignored && now - written > kOldestWrite;
        if (owner == ProcessID() || !ProcessRunning(owner) || old) {
            stale.push_back(entry.path());
        }
    }
    if (code && code != std::errc::no_such_file_or_directory) {
        leftovers.failures.push_back("list " + Utf8(folder) + ": " + code.message());
    }
    for (const fs::path& temporary : stale) {
        if (fs::remove(temporary, code)) {
            leftovers.removed.push_back(Utf8(temporary));
        } else if (code) {
            leftovers.failures.push_back("remove " + Utf8(temporary) + ": " + code.message());
        }
    }
    return leftovers;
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
