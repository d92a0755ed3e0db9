// Engine method calls for files and directories, straight through the looked-up interface.
#include "classdb/FileAccess/calls.h"

#include "internal/convert/convert.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/values.h"
#include "internal/ring/ring.h"
#include "startup/engine_calls.h"

namespace gd::classdb::FileAccess::calls {

namespace gdx = gd::gdextension;
using gdx::engine;

Method::Method(std::string_view class_name, std::string_view method, std::int64_t hash)
    : bind_(gd::startup::engine::MethodBind(class_name, method, hash)) {}

void Method::Call(void* object, std::span<const void* const> arguments, void* result) const {
    if (bind_ == nullptr || engine.object_method_bind_ptrcall == nullptr) {
        return;
    }
    // A call with a result must not overtake the calls buffered before it.
    ring::FlushBeforeCall();
    engine.object_method_bind_ptrcall(bind_, object, arguments.data(), result);
}

std::int64_t Method::Integer(void* object) const {
    std::int64_t result = 0;
    Call(object, {}, &result);
    return result;
}

std::int64_t Method::IntegerOf(void* object, std::int64_t argument) const {
    std::int64_t result = 0;
    const void* const arguments[] = {&argument};
    Call(object, arguments, &result);
    return result;
}

std::int64_t Method::IntegerOfText(void* object, std::string_view argument) const {
    const EngineString text(argument);
    std::int64_t result = 0;
    const void* const arguments[] = {text.get()};
    Call(object, arguments, &result);
    return result;
}

bool Method::BoolOfText(void* object, std::string_view argument) const {
    const EngineString text(argument);
    gdx::Bool result = 0;
    const void* const arguments[] = {text.get()};
    Call(object, arguments, &result);
    return result != 0;
}

std::string Method::Text(void* object) const {
    if (bind_ == nullptr) {
        return {};
    }
    gdx::String result{};
    Call(object, {}, &result);
    std::string text = convert::StringText(result);
    convert::DestroyNative(gd::Type::String, &result);
    return text;
}

void Method::Plain(void* object) const {
    Call(object, {}, nullptr);
}

void* Method::ObjectOf(void* object, std::span<const void* const> arguments) const {
    void* result = nullptr;
    Call(object, arguments, &result);
    return result;
}

EngineString::EngineString(std::string_view text) {
    engine.string_new_with_utf8_chars_and_len(&raw_, text.data(),
                                              static_cast<gdx::Int>(text.size()));
}

EngineString::~EngineString() {
    convert::DestroyNative(gd::Type::String, &raw_);
}

EngineBytes::EngineBytes(std::span<const std::uint8_t> bytes) {
    convert::Raw raw =
        convert::detail::PutPackedBytes(gd::Type::PackedByteArray, bytes.data(), bytes.size(), 1);
    const gdx::PackedArray native =
        convert::ToNative<gdx::PackedArray>(gd::Type::PackedByteArray, raw);
    convert::Destroy(raw);
    raw_[0] = native.raw[0];
    raw_[1] = native.raw[1];
}

EngineBytes::~EngineBytes() {
    convert::DestroyNative(gd::Type::PackedByteArray, raw_);
}

std::vector<std::uint8_t> BytesOf(const Method& method, void* object, std::int64_t argument) {
    if (!method.Ready()) {
        return {};
    }
    gdx::PackedArray native{};
    const void* const arguments[] = {&argument};
    method.Call(object, arguments, &native);
    convert::Raw raw = convert::FromNative(gd::Type::PackedByteArray, native);
    convert::DestroyNative(gd::Type::PackedByteArray, &native);
    std::vector<std::uint8_t> bytes;
    const Result<void> taken =
        convert::detail::TakePackedBytes(raw, gd::Type::PackedByteArray, 1, [&](std::size_t count) {
            bytes.resize(count);
            return static_cast<void*>(bytes.data());
        });
    convert::Destroy(raw);
    if (!taken) {
        return {};
    }
    return bytes;
}

void Release(void* object) {
    gd::startup::engine::FreeObject(object);
}

} // namespace gd::classdb::FileAccess::calls
