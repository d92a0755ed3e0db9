// Engine methods that take and return arrays, called through the generated wrappers against the
// stand-in engine: a returned typed array arrives as the class's references, a taken one is
// built from the caller's list, and an element of another class reads as the null reference.
#include "classdb/Compositor/Compositor.h"
#include "classdb/CompositorEffect/CompositorEffect.h"
#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "core/variant_ops.h"
#include "fixture.h"
#include "variant/Array/objects.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using gd::gdreference::LetObject;

// The engine objects behind a list of references, in order; null for a null reference.
template <typename Reference>
std::vector<void*> ObjectsOf(const gd::Array::Objects<Reference>& array) {
    std::vector<void*> objects;
    array.Iter()([&objects](std::int64_t, const gd::Array::ObjectElement<Reference>& element) {
        objects.push_back(element.AsReference().engine_pointer());
        return true;
    });
    return objects;
}

class WrapperArrays : public ObjectTest {};

TEST_F(WrapperArrays, ReturnedObjectsArriveAsReferencesOfTheElementClass) {
    void* parent = Make("Node");
    void* spatial = Make("Node3D");
    void* plain = Make("Node");
    const gd::Node node(LetObject(parent));
    node.add_child(gd::Node(LetObject(spatial)));
    node.add_child(gd::Node(LetObject(plain)));

    const gd::Array::Objects<gd::Node> children = node.get_children();
    EXPECT_EQ(ObjectsOf(children), (std::vector<void*>{spatial, plain}));
    // Each element is a reference of the class the engine names, usable as one.
    const gd::Node first = children.Index(0);
    EXPECT_EQ(first.get_parent().engine_pointer(), parent);
    EXPECT_TRUE(gd::Node(LetObject(plain)).get_children().Len() == 0);
    Free(parent);
}

// The stand-in's Node.get_children made to hand back a typed array of nodes holding whatever
// `handed` names (null for a Nil).
class StrayElement : public WrapperArrays {
protected:
    void SetUp() override {
        // Defined before the library links: the engine binds a method's behaviour at its look-up.
        fakeengine::define_described(
            session.engine(), "Node", "get_children", [this](fakeengine::MethodCall& call) {
                call.result.type = fakeengine::ArrayType;
                fakeengine::array_make(call.result.data, call.method.qualified());
                fakeengine::ArrayValue* array =
                    fakeengine::array_value(call.result.data, call.method.qualified());
                array->shared->element_type = fakeengine::ObjectType;
                array->shared->element_class = U"Node";
                for (void* each : handed) {
                    fakeengine::Variant element{};
                    if (each != nullptr) {
                        fakeengine::variant_set_object(element,
                                                       static_cast<fakeengine::Object*>(each));
                    }
                    array->shared->elements.push_back(element);
                }
            });
        WrapperArrays::SetUp();
    }

    std::vector<void*> handed;
};

TEST_F(StrayElement, AnElementOfAnotherClassReadsAsTheNullReference) {
    void* parent = Make("Node");
    void* child = Make("Node");
    void* stranger = Make("Object");
    handed = {child, stranger, parent, nullptr};
    const gd::Array::Objects<gd::Node> children = gd::Node(LetObject(parent)).get_children();
    EXPECT_EQ(ObjectsOf(children), (std::vector<void*>{child, nullptr, parent, nullptr}));
    EXPECT_TRUE(children.Index(1).IsNull());

    constexpr std::string_view line =
        "the engine returned an element of Object in an array of Node";
    bool reported = false;
    for (const fakeengine::LogEntry& entry : session.log()) {
        reported = reported || entry.description.find(line) != std::string::npos ||
                   entry.message.find(line) != std::string::npos;
    }
    EXPECT_TRUE(reported) << "no error line names the stray element";
    Free(parent);
    Free(child);
    Free(stranger);
}

TEST_F(WrapperArrays, ATakenArrayIsBuiltFromTheCallersListAndComesBackTheSame) {
    void* compositor_object = Make("Compositor");
    void* first = Make("CompositorEffect");
    void* second = Make("CompositorEffect");
    const gd::Compositor compositor(LetObject(compositor_object));
    const std::vector<gd::CompositorEffect> effects{gd::CompositorEffect(LetObject(first)),
                                                    gd::CompositorEffect(LetObject(second))};

    gd::Array::Objects<gd::CompositorEffect> taken =
        gd::Array::FromReferences<gd::CompositorEffect>(effects);
    compositor.set_compositor_effects(taken);
    EXPECT_EQ(ObjectsOf(compositor.get_compositor_effects()), (std::vector<void*>{first, second}));
    // The caller's array now reads and writes the engine's Array it was handed over to.
    EXPECT_EQ(taken.proxy()->Contiguous(), nullptr);
    taken.SetIndex(1, gd::CompositorEffect{});
    EXPECT_EQ(ObjectsOf(taken), (std::vector<void*>{first, nullptr}));

    // Left empty, the engine gets an empty Array of its own.
    compositor.set_compositor_effects({});
    EXPECT_EQ(compositor.get_compositor_effects().Len(), 0);
    // The effects are reference-counted: they go with the last Array that holds them.
    Free(compositor_object);
}

} // namespace
