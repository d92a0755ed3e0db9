// A stand-in engine loaded in-process and linked through the scene level, for the game's node
// code; leaks and engine failures are checked at the end of every test.
#pragma once

#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/host.h"
#include "internal/gdreference/gdreference.h"
#include "internal/linking/linking.h"
#include "internal/pointers/pointers.h"
#include "internal/threadsafe/threadcheck.h"
#include "support/engine_session.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

class EngineFixture : public support::ReloadableEngine {
protected:
    void AfterLoad() override {
        gd::gdreference::SetEngine({&IdOf, &Lookup});
        gd::linking::Init(0);
        gd::linking::Init(1);
        gd::linking::Init(2);
    }
    void BeforeFinish() override {
        // Owned references the wrappers handed out go before the engine does.
        gd::gdreference::ReleaseAll(&gd::internal::ReleaseOwned);
        gd::linking::Unlink();
    }

    static void* Make(std::string_view class_name) {
        namespace gdx = gd::gdextension;
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8(class_name);
        void* object = gdx::Host.Objects.Make(name);
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        return object;
    }
    static void Free(void* object) { gd::gdextension::Host.Objects.Unsafe.Free(object); }
    static std::uint64_t IdOf(const void* object) {
        gd::gdextension::ObjectID id{};
        gd::gdextension::Host.Objects.ID.Get(const_cast<void*>(object), &id);
        return static_cast<std::uint64_t>(id);
    }
    static void* Lookup(std::uint64_t id) { return gd::gdextension::Host.Objects.Lookup(id); }
};

using support::AbortOf;
