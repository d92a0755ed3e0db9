// An engine DirAccess object behind DirectoryCalls: each call is the DirAccess wrapper's.
#include "classdb/DirAccess/engine.h"

#include "classdb/DirAccess/DirAccess.h"
#include "classdb/FileAccess/calls.h"

namespace gd::classdb::DirAccess {

namespace calls = gd::classdb::FileAccess::calls;

namespace {

// Nonzero, so Iter takes it as a refused listing; it is also the code reported when a method is
// not linked.
constexpr std::int64_t kFailed = 1;

using Wrapper = ::gd::DirAccess;

// Each engine call below is guarded by this check, so a method that is not linked gives a fallback
// result instead of being called.
bool Linked(std::string_view method) {
    return calls::Linked(Wrapper::methods, method);
}

Wrapper Of(void* object) {
    return Wrapper(gdreference::RawObject(object));
}

} // namespace

EngineDirectory::~EngineDirectory() {
    calls::Release(object_);
}

std::int64_t EngineDirectory::ListDirBegin() {
    // A listing the engine cannot begin must not read as an empty directory.
    return Linked("list_dir_begin") ? calls::ErrorNumber(Of(object_).list_dir_begin()) : kFailed;
}

// Iter stops at an empty name, so an unlinked get_next ends the listing instead of looping.
std::string EngineDirectory::GetNext() {
    return Linked("get_next") ? calls::TakeText(Of(object_).get_next()) : std::string();
}

void EngineDirectory::ListDirEnd() {
    if (Linked("list_dir_end")) {
        Of(object_).list_dir_end();
    }
}

std::error_code EngineDirectory::MakeDir(std::string_view path) {
    if (!Linked("make_dir")) {
        return FileAccess::ConvertEngineError(kFailed);
    }
    return FileAccess::ConvertEngineError(calls::ErrorNumber(Of(object_).make_dir(path)));
}

// False can also mean that the engine could not be asked.
bool EngineDirectory::DirExists(std::string_view path) {
    if (!Linked("dir_exists")) {
        return false;
    }
    return Of(object_).dir_exists(path);
}

bool EngineDirectory::FileExists(std::string_view path) {
    if (!Linked("file_exists")) {
        return false;
    }
    return Of(object_).file_exists(path);
}

OpenResult Open(std::string_view path) {
    if (!Linked("open")) {
        return {nullptr, FileAccess::ConvertEngineError(kFailed)};
    }
    void* object = calls::Keep(Wrapper::open(path));
    if (object == nullptr) {
        // The open error is read only after a null object. A code of 0 here, reported or because
        // get_open_error is not linked, becomes 1, so a null directory never comes with a success
        // code.
        const std::int64_t code =
            Linked("get_open_error") ? calls::ErrorNumber(Wrapper::get_open_error()) : 0;
        return {nullptr, FileAccess::ConvertEngineError(code == 0 ? kFailed : code)};
    }
    // The constructor is private and open to this friend only, which std::make_unique is not.
    return {std::unique_ptr<EngineDirectory>(new EngineDirectory(object)), {}};
}

} // namespace gd::classdb::DirAccess
