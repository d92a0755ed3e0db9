// An engine DirAccess object behind DirectoryCalls: each call is the directory's method bind.
#include "classdb/DirAccess/engine.h"

#include "classdb/FileAccess/calls.h"

namespace gd::classdb::DirAccess {

namespace calls = gd::classdb::FileAccess::calls;

namespace {

constexpr std::int64_t kFailed = 1;

calls::Method Bind(std::string_view method, std::int64_t hash) {
    return {"DirAccess", method, hash};
}

} // namespace

EngineDirectory::~EngineDirectory() {
    calls::Release(object_);
}

std::int64_t EngineDirectory::ListDirBegin() {
    const calls::Method method = Bind("list_dir_begin", 166280745);
    // A listing the engine cannot begin must not read as an empty directory.
    return method.Ready() ? method.Integer(object_) : kFailed;
}

std::string EngineDirectory::GetNext() {
    return Bind("get_next", 2841200299).Text(object_);
}

void EngineDirectory::ListDirEnd() {
    Bind("list_dir_end", 3218959716).Plain(object_);
}

std::error_code EngineDirectory::MakeDir(std::string_view path) {
    const calls::Method method = Bind("make_dir", 1978827944);
    if (!method.Ready()) {
        return FileAccess::ConvertEngineError(kFailed);
    }
    return FileAccess::ConvertEngineError(method.IntegerOfText(object_, path));
}

bool EngineDirectory::DirExists(std::string_view path) {
    return Bind("dir_exists", 2323990056).BoolOfText(object_, path);
}

bool EngineDirectory::FileExists(std::string_view path) {
    return Bind("file_exists", 558708309).BoolOfText(object_, path);
}

OpenResult Open(std::string_view path) {
    const calls::Method open = Bind("open", 1063049345);
    if (!open.Ready()) {
        return {nullptr, FileAccess::ConvertEngineError(kFailed)};
    }
    const calls::EngineString text(path);
    const void* const arguments[] = {text.get()};
    void* object = open.ObjectOf(nullptr, arguments);
    if (object == nullptr) {
        const std::int64_t code = Bind("get_open_error", 1369211937).Integer(nullptr);
        return {nullptr, FileAccess::ConvertEngineError(code == 0 ? kFailed : code)};
    }
    return {std::unique_ptr<EngineDirectory>(new EngineDirectory(object)), {}};
}

} // namespace gd::classdb::DirAccess
