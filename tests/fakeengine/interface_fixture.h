// A stand-in session driven through the interface functions by name, as an extension would see
// it, with the value cells those functions write into.
#pragma once

#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace fakeengine::testing {

struct Word {
    alignas(8) unsigned char bytes[8] = {};
};
struct Var {
    alignas(8) unsigned char bytes[24] = {};
};

class InterfaceTest : public ::testing::Test {
protected:
    template <class F>
    F get(const char* name) {
        return session.function<F>(name);
    }
    bool failed_with(std::string_view text) {
        for (const std::string& message : session.failures()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    Word name(const char* text) {
        Word result;
        get<gd::gdextension::function::string_name_new_with_latin1_chars>(
            "string_name_new_with_latin1_chars")(result.bytes, text, 0);
        return result;
    }
    void destroy_name(Word& word) {
        get<gd::gdextension::function::variant_get_ptr_destructor>("variant_get_ptr_destructor")(
            gd::gdextension::variant_type::string_name)(word.bytes);
    }
    // The method bind an extension would get, found through names it destroys again.
    gd::gdextension::MethodBindPtr bind(const char* method, gd::gdextension::Int hash,
                                        const char* owner_class = "Object") {
        Word owner = name(owner_class);
        Word named = name(method);
        gd::gdextension::MethodBindPtr found =
            get<gd::gdextension::function::classdb_get_method_bind>("classdb_get_method_bind")(
                owner.bytes, named.bytes, hash);
        destroy_name(owner);
        destroy_name(named);
        return found;
    }

    Session session;
};

} // namespace fakeengine::testing
