// Engine methods with behaviour for FileAccess and DirAccess over res:// (the project folder,
// read-only) and user:// (the user folder), refusing every path that would leave them.
#include "core/files.h"

#include "core/builtins.h"
#include "core/engine.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <cerrno>
#include <sys/stat.h>

namespace fakeengine {

namespace fs = std::filesystem;

namespace {

// What resolving saw of the path's last element. The walk that looks for links has examined it
// already (without following it), so a caller asking only whether a file is there or when it was
// written needs no second look-up when it is no link.
// One element of a path, looked at without following a link. MinGW-w64's stat tells no links
// apart (the Windows stand-in's folders hold none), so there it follows.
int examine(const char* path, struct stat& status) noexcept {
#ifdef _WIN32
    return ::stat(path, &status);
#else
    return ::lstat(path, &status);
#endif
}

bool is_link(const struct stat& status) noexcept {
#ifdef _WIN32
    (void)status;
    return false;
#else
    return S_ISLNK(status.st_mode);
#endif
}

struct Seen {
    enum Kind { unknown, missing, present } kind = unknown;
    struct stat status {};
};

// Resolves `path` into `out`; false when it is refused. `seen`, when given, gets what the walk
// found at the last element.
bool resolve_into(const Engine& engine, std::string_view path, Resolved& out, Seen* seen) {
    std::string_view rest;
    const std::string* base = nullptr;
    std::string_view scheme;
    bool writable = false;
    if (path.starts_with("res://")) {
        rest = path.substr(6);
        base = &engine.options.project_dir;
        scheme = "res://";
    } else if (path.starts_with("user://")) {
        rest = path.substr(7);
        base = &engine.user_dir;
        scheme = "user://";
        writable = true;
    } else {
        return false;
    }
    if (base->empty() || rest.find('\\') != std::string_view::npos ||
        rest.find('\0') != std::string_view::npos) {
        return false;
    }
    // Every element is checked before any is looked at on disk, so a climb is refused even
    // behind an element that does not exist.
    std::string& disk = out.disk;
    std::string& canon = out.canon;
    disk.clear();
    disk.reserve(base->size() + rest.size() + 1);
    disk += *base;
    canon.clear();
    canon.reserve(scheme.size() + rest.size());
    canon += scheme;
    // Where each element ends in `disk`, for the walk below; paths deeper than this are walked
    // through the slashes instead.
    constexpr std::size_t kKept = 32;
    std::size_t ends[kKept];
    std::size_t count = 0;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == ".." || part.find(':') != std::string_view::npos) {
            return false;
        }
        // A separator unless the folder's own path already ends in one.
        if (disk.back() != '/') {
            disk += '/';
        }
        disk += part;
        if (!first) {
            canon += '/';
        }
        canon += part;
        first = false;
        if (count < kKept) {
            ends[count] = disk.size();
        }
        ++count;
    }
    out.writable = writable;

    // A link inside the folder must not lead out of it either. Without a link among the elements
    // the path cannot leave the folder (".." is refused above), so the real path, which costs a
    // look-up of every element from the file system's root, is worked out only past a link or
    // when an element cannot be examined. Each element is examined in place: the path is cut
    // after it for the look-up and joined again.
    bool linked = false;
    bool walked_all = true;
    struct stat status {};
    std::size_t from = base->size();
    for (std::size_t index = 0; index < count; ++index) {
        std::size_t end;
        if (index < kKept) {
            end = ends[index];
        } else {
            end = disk.find('/', from + 1);
            if (end == std::string::npos) {
                end = disk.size();
            }
        }
        from = end;
        const char kept = disk[end]; // the terminator or the next separator
        disk[end] = '\0';
        const int failed = examine(disk.c_str(), status);
        const int cause = errno;
        disk[end] = kept;
        if (failed != 0) {
            // A missing element, or a file where a folder should be, ends the walk: nothing
            // behind it exists to lead anywhere.
            const bool absent = cause == ENOENT || cause == ENOTDIR;
            linked = !absent;
            walked_all = false;
            if (seen != nullptr && absent) {
                seen->kind = Seen::missing;
            }
            break;
        }
        if (is_link(status)) {
            linked = true;
            walked_all = false;
            break;
        }
    }
    if (!linked) {
        if (seen != nullptr && walked_all && count > 0) {
            seen->kind = Seen::present;
            seen->status = status;
        }
        return true;
    }
    if (seen != nullptr) {
        seen->kind = Seen::unknown;
    }
    std::error_code error;
    const fs::path real_base = fs::weakly_canonical(*base, error);
    const fs::path real = error ? fs::path{} : fs::weakly_canonical(disk, error);
    if (error) {
        return false;
    }
    const auto [base_end, ignored] =
        std::mismatch(real_base.begin(), real_base.end(), real.begin(), real.end());
    return base_end == real_base.end();
}

} // namespace

std::optional<Resolved> resolve(const Engine& engine, std::string_view path) {
    Resolved resolved{};
    if (!resolve_into(engine, path, resolved, nullptr)) {
        return std::nullopt;
    }
    return resolved;
}

namespace {

// Engine error codes the stand-in gives.
constexpr std::int64_t kOk = 0;
constexpr std::int64_t kFailed = 1;
constexpr std::int64_t kFileNotFound = 7;
constexpr std::int64_t kFileNoPermission = 10;
constexpr std::int64_t kFileCantOpen = 12;
constexpr std::int64_t kFileEof = 18;
constexpr std::int64_t kInvalidParameter = 31;
constexpr std::int64_t kAlreadyExists = 32;

constexpr std::int64_t kRead = 1;
constexpr std::int64_t kWrite = 2;
constexpr std::int64_t kReadWrite = 3;
constexpr std::int64_t kWriteRead = 7;

} // namespace

std::int64_t writable_path(const Engine& engine, std::string_view path, Resolved& found) {
    const std::optional<Resolved> resolved = resolve(engine, path);
    if (!resolved || !resolved->writable) {
        return kFileNoPermission;
    }
    std::error_code error;
    const fs::path disk(resolved->disk);
    if (fs::is_directory(disk, error) || !fs::is_directory(disk.parent_path(), error)) {
        return kFileCantOpen;
    }
    found = *resolved;
    return kOk;
}

namespace {

// The open errors of the last static open of each class.
std::int64_t file_open_error = kOk;
std::int64_t dir_open_error = kOk;

// Per-object state lives in the object's property store, so it goes with the object.
void set_integer(Object& object, const char* key, std::int64_t value) {
    Variant& slot = object.properties[key];
    variant_destroy(slot, "files");
    variant_set_integer(slot, value);
}
std::int64_t get_integer(const Object& object, const char* key) {
    auto found = object.properties.find(key);
    return found == object.properties.end() || found->second.type != Int
               ? 0
               : found->second.as<std::int64_t>();
}
void set_text(Object& object, const char* key, const std::string& value) {
    Variant& slot = object.properties[key];
    variant_destroy(slot, "files");
    variant_set_text(slot, from_utf8(value), "files");
}
std::string get_text(const Object& object, const char* key) {
    auto found = object.properties.find(key);
    return found == object.properties.end() || found->second.type != StringType
               ? std::string{}
               : to_utf8(string_text(found->second.data, "files"));
}

Object* make(Engine& engine, std::string_view class_name, std::string_view function) {
    ClassInfo* cls = engine.find_class(class_name);
    if (cls == nullptr) {
        fail(function, "class " + std::string(class_name) + " is not known");
        return nullptr;
    }
    return engine.construct(*cls, function);
}

// The object made here is handed over in the result, which takes its first reference.
void return_new(MethodCall& call, Object* object) {
    call.return_object(object);
}

std::int64_t disk_size(const std::string& disk) {
    std::error_code error;
    const auto size = fs::file_size(disk, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// ---- FileAccess -----------------------------------------------------------------------------

bool file_open(const Object& file) {
    return get_integer(file, "fa_open") != 0;
}

void file_open_call(MethodCall& call) {
    const std::string path = to_utf8(call.text(0));
    const std::int64_t mode = call.integer(1);
    const auto refuse = [&call](std::int64_t code) {
        file_open_error = code;
        call.return_object(nullptr);
    };
    if (mode != kRead && mode != kWrite && mode != kReadWrite && mode != kWriteRead) {
        return refuse(kInvalidParameter);
    }
    std::optional<Resolved> resolved = resolve(call.engine, path);
    const bool writes = mode != kRead;
    if (writes) {
        Resolved found{};
        if (const std::int64_t code = writable_path(call.engine, path, found); code != kOk) {
            return refuse(code);
        }
        resolved = found;
    }
    if (!resolved) {
        return refuse(kFileNoPermission);
    }
    std::error_code error;
    const bool exists = fs::is_regular_file(resolved->disk, error);
    if (fs::is_directory(resolved->disk, error)) {
        return refuse(kFileCantOpen);
    }
    if ((mode == kRead || mode == kReadWrite) && !exists) {
        return refuse(kFileNotFound);
    }
    if (mode == kWrite || mode == kWriteRead) {
        std::ofstream create(resolved->disk, std::ios::binary | std::ios::trunc);
        if (!create) {
            return refuse(kFileCantOpen);
        }
    }
    Object* file = make(call.engine, "FileAccess", call.method.qualified());
    if (file == nullptr) {
        return refuse(kFailed);
    }
    set_text(*file, "fa_path", resolved->canon);
    set_text(*file, "fa_disk", resolved->disk);
    set_integer(*file, "fa_mode", mode);
    set_integer(*file, "fa_position", 0);
    set_integer(*file, "fa_error", kOk);
    set_integer(*file, "fa_open", 1);
    file_open_error = kOk;
    return_new(call, file);
}

// A call on a closed file does nothing and leaves an error behind, never a quiet success.
bool usable(MethodCall& call) {
    if (file_open(*call.self)) {
        return true;
    }
    set_integer(*call.self, "fa_error", kFailed);
    return false;
}

void file_get_buffer(MethodCall& call) {
    Object& file = *call.self;
    const std::int64_t length = call.integer(0);
    Variant result{};
    result.type = PackedByteArray;
    packed_make(PackedByteArray, result.data, call.method.qualified());
    call.result = result;
    if (!usable(call)) {
        return;
    }
    if (length < 0 || (get_integer(file, "fa_mode") & kRead) == 0) {
        set_integer(file, "fa_error", length < 0 ? kInvalidParameter : kFileNoPermission);
        return;
    }
    std::ifstream in(get_text(file, "fa_disk"), std::ios::binary);
    const std::int64_t position = get_integer(file, "fa_position");
    const std::int64_t available =
        std::max<std::int64_t>(0, disk_size(get_text(file, "fa_disk")) - position);
    const std::int64_t count = std::min(length, available);
    PackedData* data = packed_data(PackedByteArray, call.result.data, call.method.qualified());
    data->bytes.resize(static_cast<std::size_t>(count));
    if (count > 0) {
        in.seekg(position);
        in.read(reinterpret_cast<char*>(data->bytes.data()), count);
    }
    set_integer(file, "fa_position", position + count);
    if (count < length) {
        set_integer(file, "fa_error", kFileEof);
    }
}

void file_store_buffer(MethodCall& call) {
    Object& file = *call.self;
    if (!usable(call)) {
        return call.return_boolean(false);
    }
    if ((get_integer(file, "fa_mode") & kWrite) == 0) {
        set_integer(file, "fa_error", kFileNoPermission);
        return call.return_boolean(false);
    }
    PackedData* data = packed_data(PackedByteArray, call.argument(0).data, call.method.qualified());
    if (data == nullptr) {
        set_integer(file, "fa_error", kInvalidParameter);
        return call.return_boolean(false);
    }
    const std::string disk = get_text(file, "fa_disk");
    std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
    const std::int64_t position = get_integer(file, "fa_position");
    // A position past the end leaves zero bytes in the gap, as a sparse write would.
    if (const std::int64_t size = disk_size(disk); out && position > size) {
        out.seekp(0, std::ios::end);
        const std::string gap(static_cast<std::size_t>(position - size), '\0');
        out.write(gap.data(), static_cast<std::streamsize>(gap.size()));
    }
    out.seekp(position);
    out.write(reinterpret_cast<const char*>(data->bytes.data()),
              static_cast<std::streamsize>(data->bytes.size()));
    out.flush();
    if (!out) {
        set_integer(file, "fa_error", kFailed);
        return call.return_boolean(false);
    }
    set_integer(file, "fa_position", position + static_cast<std::int64_t>(data->bytes.size()));
    call.return_boolean(true);
}

void file_seek_to(MethodCall& call, std::int64_t position) {
    if (!usable(call)) {
        return;
    }
    if (position < 0) {
        set_integer(*call.self, "fa_error", kInvalidParameter);
        return;
    }
    set_integer(*call.self, "fa_position", position);
    set_integer(*call.self, "fa_error", kOk);
}

// Seconds since the epoch, cut toward zero as a duration's cast cuts them.
std::int64_t seconds_of(const struct stat& status) {
#ifdef _WIN32
    // MinGW-w64's stat keeps whole seconds only.
    const std::chrono::nanoseconds written = std::chrono::seconds(status.st_mtime);
#else
    const std::chrono::nanoseconds written = std::chrono::seconds(status.st_mtim.tv_sec) +
                                             std::chrono::nanoseconds(status.st_mtim.tv_nsec);
#endif
    return std::chrono::duration_cast<std::chrono::seconds>(written).count();
}

std::int64_t modified_time(const std::string& disk) {
    std::error_code error;
    const auto written = fs::last_write_time(disk, error);
    if (error) {
        return 0;
    }
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The time of the file at an engine path, 0 when it is refused or not there; the look-up the
// resolution made of its last element serves when that element is no link.
std::int64_t modified_time_at(const Engine& engine, std::string_view path) {
    Resolved resolved{};
    Seen seen;
    if (!resolve_into(engine, path, resolved, &seen)) {
        return 0;
    }
    switch (seen.kind) {
    case Seen::missing:
        return 0;
    case Seen::present:
        return seconds_of(seen.status);
    case Seen::unknown:
        break;
    }
    return modified_time(resolved.disk);
}

// ---- DirAccess ------------------------------------------------------------------------------

// A path given to a directory's method: absolute with its scheme, or relative to the directory.
std::optional<Resolved> resolve_in(MethodCall& call, const std::string& path) {
    if (path.find("://") != std::string::npos) {
        return resolve(call.engine, path);
    }
    return resolve(call.engine, get_text(*call.self, "da_path") + "/" + path);
}

void dir_open_call(MethodCall& call) {
    const std::optional<Resolved> resolved = resolve(call.engine, to_utf8(call.text(0)));
    std::error_code error;
    if (!resolved) {
        dir_open_error = kFileNoPermission;
        return call.return_object(nullptr);
    }
    if (!fs::is_directory(resolved->disk, error)) {
        dir_open_error = kFileNotFound;
        return call.return_object(nullptr);
    }
    Object* directory = make(call.engine, "DirAccess", call.method.qualified());
    if (directory == nullptr) {
        dir_open_error = kFailed;
        return call.return_object(nullptr);
    }
    set_text(*directory, "da_path", resolved->canon);
    set_text(*directory, "da_disk", resolved->disk);
    dir_open_error = kOk;
    return_new(call, directory);
}

void dir_list_begin(MethodCall& call) {
    Object& directory = *call.self;
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(get_text(directory, "da_disk"), error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) {
        set_text(directory, "da_entries", "");
        set_integer(directory, "da_listing", 0);
        return call.return_integer(error == std::errc::no_such_file_or_directory ? kFileNotFound
                                                                                 : kFileCantOpen);
    }
    // Sorted, so listings are the same on every platform.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) {
        joined += name + '\n';
    }
    set_text(directory, "da_entries", joined);
    set_integer(directory, "da_next", 0);
    set_integer(directory, "da_listing", 1);
    call.return_integer(kOk);
}

void dir_get_next(MethodCall& call) {
    Object& directory = *call.self;
    if (get_integer(directory, "da_listing") == 0) {
        return call.return_text(U"");
    }
    const std::string entries = get_text(directory, "da_entries");
    const auto next = static_cast<std::size_t>(get_integer(directory, "da_next"));
    if (next >= entries.size()) {
        return call.return_text(U"");
    }
    const std::size_t end = entries.find('\n', next);
    set_integer(directory, "da_next", static_cast<std::int64_t>(end + 1));
    call.return_text(from_utf8(entries.substr(next, end - next)));
}

void dir_make(MethodCall& call, const std::optional<Resolved>& resolved) {
    if (!resolved || !resolved->writable) {
        return call.return_integer(kFileNoPermission);
    }
    std::error_code error;
    if (fs::exists(resolved->disk, error)) {
        return call.return_integer(kAlreadyExists);
    }
    if (!fs::is_directory(fs::path(resolved->disk).parent_path(), error)) {
        return call.return_integer(kFileNotFound);
    }
    fs::create_directory(resolved->disk, error);
    call.return_integer(error ? kFileCantOpen : kOk);
}

bool is_dir(const std::optional<Resolved>& resolved) {
    std::error_code error;
    return resolved && fs::is_directory(resolved->disk, error);
}

bool is_file(const std::optional<Resolved>& resolved) {
    std::error_code error;
    return resolved && fs::is_regular_file(resolved->disk, error);
}

// Whether an engine path names a regular file, from the resolution's own look-up when it can.
bool is_file_at(const Engine& engine, std::string_view path) {
    Resolved resolved{};
    Seen seen;
    if (!resolve_into(engine, path, resolved, &seen)) {
        return false;
    }
    switch (seen.kind) {
    case Seen::missing:
        return false;
    case Seen::present:
        return S_ISREG(seen.status.st_mode);
    case Seen::unknown:
        break;
    }
    std::error_code error;
    return fs::is_regular_file(resolved.disk, error);
}

} // namespace

void install_file_methods(Engine& engine) {
    file_open_error = kOk;
    dir_open_error = kOk;
    engine.define("FileAccess", "open", file_open_call);
    engine.define("FileAccess", "get_open_error",
                  [](MethodCall& call) { call.return_integer(file_open_error); });
    engine.define("FileAccess", "file_exists", [](MethodCall& call) {
        call.return_boolean(is_file_at(call.engine, to_utf8(call.text(0))));
    });
    engine.define("FileAccess", "get_modified_time", [](MethodCall& call) {
        call.return_integer(modified_time_at(call.engine, to_utf8(call.text(0))));
    });
    engine.define("FileAccess", "get_path", [](MethodCall& call) {
        call.return_text(from_utf8(get_text(*call.self, "fa_path")));
    });
    engine.define("FileAccess", "is_open",
                  [](MethodCall& call) { call.return_boolean(file_open(*call.self)); });
    engine.define("FileAccess", "get_length", [](MethodCall& call) {
        call.return_integer(usable(call) ? disk_size(get_text(*call.self, "fa_disk")) : 0);
    });
    engine.define("FileAccess", "get_position", [](MethodCall& call) {
        call.return_integer(usable(call) ? get_integer(*call.self, "fa_position") : 0);
    });
    engine.define("FileAccess", "seek",
                  [](MethodCall& call) { file_seek_to(call, call.integer(0)); });
    engine.define("FileAccess", "seek_end", [](MethodCall& call) {
        const std::int64_t offset = call.arguments.empty() ? 0 : call.integer(0);
        file_seek_to(call, disk_size(get_text(*call.self, "fa_disk")) + offset);
    });
    engine.define("FileAccess", "eof_reached", [](MethodCall& call) {
        call.return_boolean(get_integer(*call.self, "fa_error") == kFileEof);
    });
    engine.define("FileAccess", "get_buffer", file_get_buffer);
    engine.define("FileAccess", "store_buffer", file_store_buffer);
    engine.define("FileAccess", "get_error", [](MethodCall& call) {
        call.return_integer(get_integer(*call.self, "fa_error"));
    });
    engine.define("FileAccess", "flush", [](MethodCall& call) { usable(call); });
    engine.define("FileAccess", "close", [](MethodCall& call) {
        set_integer(*call.self, "fa_open", 0);
        set_integer(*call.self, "fa_error", kOk);
    });

    engine.define("DirAccess", "open", dir_open_call);
    engine.define("DirAccess", "get_open_error",
                  [](MethodCall& call) { call.return_integer(dir_open_error); });
    engine.define("DirAccess", "list_dir_begin", dir_list_begin);
    engine.define("DirAccess", "get_next", dir_get_next);
    engine.define("DirAccess", "list_dir_end", [](MethodCall& call) {
        set_integer(*call.self, "da_listing", 0);
        set_text(*call.self, "da_entries", "");
    });
    engine.define("DirAccess", "make_dir", [](MethodCall& call) {
        dir_make(call, resolve_in(call, to_utf8(call.text(0))));
    });
    engine.define("DirAccess", "make_dir_absolute", [](MethodCall& call) {
        dir_make(call, resolve(call.engine, to_utf8(call.text(0))));
    });
    engine.define("DirAccess", "dir_exists", [](MethodCall& call) {
        call.return_boolean(is_dir(resolve_in(call, to_utf8(call.text(0)))));
    });
    engine.define("DirAccess", "dir_exists_absolute", [](MethodCall& call) {
        call.return_boolean(is_dir(resolve(call.engine, to_utf8(call.text(0)))));
    });
    engine.define("DirAccess", "file_exists", [](MethodCall& call) {
        call.return_boolean(is_file(resolve_in(call, to_utf8(call.text(0)))));
    });
}

} // namespace fakeengine
