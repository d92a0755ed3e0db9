// Object references checked by instance id: over many objects, across the engine's id table
// growing, a freed object's reference reads as deleted and a live one as its object.
#include "../gdclass/engine_test.h"
#include "internal/convert/convert.h"
#include "internal/gdreference/gdreference.h"
#include "internal/linking/linking.h"

#include <vector>

namespace {

namespace gdx = gd::gdextension;

class ObjectIds : public gdclass_test::EngineTest<> {
protected:
    void SetUp() override {
        StartEngine();
        gd::threadsafe::RecordMainThread();
    }
    void* MakeNode() {
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8("Node");
        void* node = gdx::Host.Objects.Make(name);
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        return node;
    }
    void TearDown() override {
        for (void* node : nodes) {
            if (node != nullptr) {
                gdx::Host.Objects.Unsafe.Free(node);
            }
        }
        StopEngine();
    }
    // Each reference, looked up by id in a new epoch, against the node it was made for.
    void ExpectLiveness(const std::vector<gd::gdreference::Object>& references) {
        gd::gdreference::Barrier();
        for (std::size_t index = 0; index < references.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(gd::gdreference::GetObject(references[index]), nodes[index]);
        }
    }
    std::vector<void*> nodes;
};

TEST_F(ObjectIds, FreedObjectsReadAsDeletedWhileOthersStayLive) {
    std::vector<gd::gdreference::Object> references;
    for (int count = 0; count < 300; ++count) {
        nodes.push_back(MakeNode());
        references.push_back(gd::gdreference::LetObject(nodes.back()));
    }
    for (std::size_t index = 0; index < nodes.size(); index += 2) {
        gdx::Host.Objects.Unsafe.Free(nodes[index]);
        nodes[index] = nullptr;
    }
    ExpectLiveness(references);
    // Many more objects: the id table grows and drops its freed entries.
    for (int count = 0; count < 1000; ++count) {
        nodes.push_back(MakeNode());
        references.push_back(gd::gdreference::LetObject(nodes.back()));
    }
    for (std::size_t index = 1; index < 300; index += 4) {
        gdx::Host.Objects.Unsafe.Free(nodes[index]);
        nodes[index] = nullptr;
    }
    ExpectLiveness(references);
}

} // namespace
