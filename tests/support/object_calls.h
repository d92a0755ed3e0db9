// Object methods of the stand-in called the way a script calls them, in variant form, for suites
// that drive signals and properties with no library in between.
#pragma once

#include "testing.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace object_calls {

// Calls `method` of Object on `node`; the arguments belong to the call and are destroyed after it.
inline fakeengine::Variant Call(fakeengine::Engine& engine, fakeengine::Object* node,
                                const char* method, std::uint32_t hash,
                                std::vector<fakeengine::Variant> arguments) {
    const fakeengine::MethodBind* bind = engine.method_bind("Object", method, hash, "test");
    std::vector<const fakeengine::Variant*> pointers;
    for (const fakeengine::Variant& argument : arguments) {
        pointers.push_back(&argument);
    }
    fakeengine::Variant result{};
    gd::gdextension::CallError error{};
    engine.call(*bind, node, pointers, result, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok) << method;
    for (fakeengine::Variant& argument : arguments) {
        fakeengine::variant_destroy(argument, "test");
    }
    return result;
}

inline fakeengine::Variant Name(std::u32string_view text) {
    fakeengine::Variant value{};
    fakeengine::variant_set_name(value, text);
    return value;
}

// A NodePath variant of `text`, for the caller to destroy or hand to a call that does.
inline fakeengine::Variant Path(std::u32string text) {
    unsigned char native[8] = {};
    fakeengine::node_path_make(native, std::move(text), "test");
    fakeengine::Variant value{};
    fakeengine::variant_from_native(value, fakeengine::NodePathType, native, "test");
    fakeengine::native_destroy(fakeengine::NodePathType, native, "test");
    return value;
}

inline fakeengine::Variant Number(std::int64_t value) {
    fakeengine::Variant result{};
    fakeengine::variant_set_integer(result, value);
    return result;
}

} // namespace object_calls
