// A stand-in engine loaded in-process for each object test, with leaks and engine failures
// checked at the end, and helpers to make and free engine objects by class name.
#pragma once

#include "classdb/Node/Node.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"
#include "internal/gdreference/gdreference.h"
#include "internal/linking/linking.h"
#include "support/engine_session.h"

#include <cstdint>
#include <string_view>

class ObjectTest : public support::EngineSession {
protected:
    void SetUp() override {
        support::EngineSession::SetUp();
        // What start-up installs at the core level, which these tests do not run.
        gd::gdreference::SetEngine({&IdOf, &Lookup});
        // Free reaches RefCounted and Object through their wrappers, linked as the engine's
        // levels would link them.
        gd::linking::Init(0);
        gd::linking::Init(2);
    }
    void TearDown() override {
        gd::linking::Unlink();
        support::EngineSession::TearDown();
    }

    static void* Make(std::string_view class_name) {
        namespace gdx = gd::gdextension;
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8(class_name);
        void* object = gdx::Host.Objects.Make(name);
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        return object;
    }
    static std::uint64_t IdOf(const void* object) {
        gd::gdextension::ObjectID id{};
        gd::gdextension::Host.Objects.ID.Get(const_cast<void*>(object), &id);
        return static_cast<std::uint64_t>(id);
    }
    static void* Lookup(std::uint64_t id) { return gd::gdextension::Host.Objects.Lookup(id); }
    static void Free(void* object) { gd::gdextension::Host.Objects.Unsafe.Free(object); }
};

// One engine Node for each test, with its wrapper, freed after it.
class NodeTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        object = Make("Node");
        node = gd::Node(gd::gdreference::LetObject(object));
    }
    void TearDown() override {
        Free(object);
        ObjectTest::TearDown();
    }

    void* object = nullptr;
    gd::Node node;
};

using support::AbortOf;
