// A stand-in engine loaded in-process for each conversion test, with leaks and engine-side
// failures (wrong-type reads, double destroys) checked at the end.
#pragma once

#include "internal/convert/convert.h"
#include "internal/gdextension/host.h"
#include "support/engine_session.h"

using EngineTest = support::EngineSession;
using support::AbortOf;

// The session with one plain engine Node made for the test and freed after it.
class NodeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        namespace gdx = gd::gdextension;
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8("Node");
        node = gdx::Host.Objects.Make(name);
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override {
        if (node != nullptr) {
            gd::gdextension::Host.Objects.Unsafe.Free(node);
        }
        EngineTest::TearDown();
    }

    void* node = nullptr;
};
