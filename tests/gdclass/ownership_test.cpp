// Ownership of engine objects crossing registered members and calls: a reference-counted object
// stored by name keeps a reference of the member's own, released once when replaced, cleared or
// freed with the instance; object results hand a new object to the engine, give a borrowed one as
// it is, and give the engine its own reference to a reference-counted one.
#include "classdb/Node/Node.h"
#include "classdb/Resource/Resource.h"
#include "classdb/Texture2D/Texture2D.h"
#include "engine_test.h"
#include "internal/classcall.h"
#include "internal/gdclass/gdclass.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace convert = gd::convert;
using convert::Raw;
using fakeengine::Variant;
using gd::gdclass::Describe;

class Wardrobe : public gd::gdclass::Extension<Wardrobe, gd::Node> {
public:
    static constexpr std::string_view class_name = "TestWardrobe";
    Wardrobe() { last = this; }
    inline static Wardrobe* last = nullptr;
    // What the next MakeNode or MakeResource takes over, as a wrapper takes an engine result;
    // and the node TreeNode gives back borrowed.
    inline static void* next = nullptr;
    inline static void* tree_node = nullptr;

    gd::Texture2D skin;
    gd::Node anchor;
    std::vector<gd::Texture2D> skins;
    // Takes any value: an object set into it is held as a typed member holds it.
    gd::Any payload;
    // Text the engine gives, kept past the value tables' sweep.
    gd::String::Unicode label;
    // Reached without a description.
    gd::gdclass::Held<gd::Texture2D> cape{this};

    gd::Node MakeNode() {
        return gd::Node(gd::internal::PointerWithOwnershipTransferredToLibrary(
            static_cast<gdx::ObjectPtr>(std::exchange(next, nullptr))));
    }
    gd::Resource MakeResource() {
        return gd::Resource(gd::internal::PointerWithOwnershipTransferredToLibrary(
            static_cast<gdx::ObjectPtr>(std::exchange(next, nullptr))));
    }
    gd::gdreference::Object MakeObject() {
        return gd::internal::PointerWithOwnershipTransferredToLibrary(
            static_cast<gdx::ObjectPtr>(std::exchange(next, nullptr)));
    }
    gd::Node TreeNode() { return gd::Node(gd::gdreference::LetObject(tree_node)); }
    gd::Node NoNode() { return {}; }
    gd::Resource NoResource() { return {}; }
    gd::Texture2D CurrentSkin() { return skin; }
    Wardrobe* Itself() { return this; }
    // What the members held when the hook ran: the release comes first.
    void OnFree() {
        freed_with = {skin.engine_pointer() != nullptr, anchor.engine_pointer() != nullptr};
    }
    inline static std::optional<std::pair<bool, bool>> freed_with;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Wardrobe>("TestWardrobe", "Node")
            .Property("Skin", &Wardrobe::skin)
            .Property("Anchor", &Wardrobe::anchor)
            .Property("Skins", &Wardrobe::skins)
            .Property("Payload", &Wardrobe::payload)
            .Property("Label", &Wardrobe::label)
            .Method("MakeNode", &Wardrobe::MakeNode)
            .Method("MakeResource", &Wardrobe::MakeResource)
            .Method("MakeObject", &Wardrobe::MakeObject)
            .Method("TreeNode", &Wardrobe::TreeNode)
            .Method("NoNode", &Wardrobe::NoNode)
            .Method("NoResource", &Wardrobe::NoResource)
            .Method("CurrentSkin", &Wardrobe::CurrentSkin)
            .Method("Itself", &Wardrobe::Itself)
            .Done();
    }
};

// A game class on Resource, registered by the test that needs one.
class Recipe : public gd::gdclass::Extension<Recipe, gd::Resource> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Recipe>("TestRecipe", "Resource").Done();
    }
};

class Ownership : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        // Owned references are pooled, and swept, on the main thread.
        gd::threadsafe::RecordMainThread();
        ASSERT_TRUE(gd::gdclass::Register<Wardrobe>().ok());
        session.start(); // the scene tree and its root window
        wardrobe_object = Construct(U"TestWardrobe");
        wardrobe = Wardrobe::last;
        recorded = session.registered_class("TestWardrobe");
        ASSERT_NE(recorded, nullptr);
    }
    void TearDown() override {
        if (wardrobe_object != nullptr) {
            Destroy(wardrobe_object);
        }
        Frames(2);
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            gd::startup::OnEveryFrame();
        }
    }
    fakeengine::Object* Find(std::uint64_t id) { return session.engine().objects.find(id); }
    std::int64_t References(std::uint64_t id) {
        const fakeengine::Object* object = Find(id);
        return object != nullptr ? object->references : 0;
    }
    // A new reference-counted object whose one reference the caller holds, as an engine result
    // carries it.
    fakeengine::Object* Counted(std::u32string_view class_name) {
        fakeengine::Object* object = Construct(class_name);
        fakeengine::object_reference(object);
        return object;
    }
    static Variant ObjectVariant(fakeengine::Object* object) {
        Variant out{};
        fakeengine::variant_set_object(out, object);
        return out;
    }

    bool Set(std::u32string_view name, Variant value) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        const bool stored = recorded->info.set(wardrobe_object->instance, &engine_name, &value);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        fakeengine::variant_destroy(value, "test");
        return stored;
    }
    // The object a property reads as; null when it reads as no object.
    fakeengine::Object* GetObject(std::u32string_view name) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        Variant out{};
        EXPECT_TRUE(recorded->info.get(wardrobe_object->instance, &engine_name, &out));
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        fakeengine::Object* object =
            out.type == fakeengine::ObjectType ? fakeengine::variant_object(out) : nullptr;
        fakeengine::variant_destroy(out, "test");
        return object;
    }
    const fakeengine::ExtensionMethod& Method(const char* name) {
        const fakeengine::ExtensionMethod* method = recorded->find_method(name);
        EXPECT_NE(method, nullptr) << name;
        return *method;
    }
    // A pointer call without arguments writing to `slot`, which holds what the engine put there.
    void PointerCall(const char* name, void* slot) {
        const fakeengine::ExtensionMethod& method = Method(name);
        method.ptrcall(method.user_data, wardrobe_object->instance, nullptr, slot);
    }
    // A variant call without arguments; the result is the caller's.
    Variant VariantCall(const char* name) {
        const fakeengine::ExtensionMethod& method = Method(name);
        Variant result{};
        gdx::CallError error{};
        method.call(method.user_data, wardrobe_object->instance, nullptr, 0, &result, &error);
        EXPECT_EQ(error.type, gdx::call_error::ok) << name;
        return result;
    }
    std::vector<std::string> Errors() {
        std::vector<std::string> out;
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.kind == "error") {
                out.push_back(entry.message.empty() ? entry.description : entry.message);
            }
        }
        return out;
    }
    void ExpectClean() {
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
        EXPECT_TRUE(Errors().empty()) << Errors().front();
    }

    fakeengine::Object* wardrobe_object = nullptr;
    Wardrobe* wardrobe = nullptr;
    const fakeengine::ExtensionClass* recorded = nullptr;
};

TEST_F(Ownership, AResourceStoredByNameOutlivesTheEngineReferenceAndGoesOnceWhenReplaced) {
    // A member of the resource's class, and a member taking any value.
    for (const std::u32string_view member : {U"skin", U"payload"}) {
        SCOPED_TRACE(fakeengine::to_utf8(member));
        fakeengine::Object* first = Counted(U"Texture2D");
        const std::uint64_t first_id = first->id;
        // The engine's variant held the only reference; the member took one of its own.
        ASSERT_TRUE(Set(member, ObjectVariant(first)));
        fakeengine::object_unreference(first, "test"); // the engine's own reference goes
        ASSERT_EQ(References(first_id), 1);
        Frames(3);
        ASSERT_NE(Find(first_id), nullptr) << "the sweep released what the member holds";
        EXPECT_EQ(GetObject(member), Find(first_id));
        EXPECT_EQ(References(first_id), 1) << "a read takes no reference it keeps";

        fakeengine::Object* second = Counted(U"Texture2D");
        const std::uint64_t second_id = second->id;
        ASSERT_TRUE(Set(member, ObjectVariant(second)));
        fakeengine::object_unreference(second, "test");
        EXPECT_NE(Find(first_id), nullptr) << "the replaced claim waits for the sweep";
        Frames(2);
        EXPECT_EQ(Find(first_id), nullptr) << "the replaced resource was not released";
        EXPECT_EQ(GetObject(member), Find(second_id));
        EXPECT_EQ(References(second_id), 1);

        // Nil empties the member and gives up what it held.
        ASSERT_TRUE(Set(member, Variant{}));
        Frames(2);
        EXPECT_EQ(Find(second_id), nullptr);
        EXPECT_EQ(GetObject(member), nullptr);
        ExpectClean();
    }
}

TEST_F(Ownership, TheSameResourceStoredTwiceHoldsOneReference) {
    fakeengine::Object* texture = Counted(U"Texture2D");
    const std::uint64_t id = texture->id;
    ASSERT_TRUE(Set(U"skin", ObjectVariant(texture)));
    ASSERT_TRUE(Set(U"skin", ObjectVariant(texture)));
    Frames(2);
    EXPECT_EQ(References(id), 2) << "the engine's and the member's, the older claim released";
    fakeengine::object_unreference(texture, "test");
    Frames(2);
    EXPECT_EQ(GetObject(U"skin"), Find(id));
    ASSERT_TRUE(Set(U"skin", Variant{}));
    Frames(2);
    EXPECT_EQ(Find(id), nullptr);
    ExpectClean();
}

// Engine values other than objects, set by name into a member taking any value and into a text
// member, read back the same after the value tables have cycled, with nothing used after its end.
TEST_F(Ownership, ValuesStoredByNameOutliveTheValueTablesCycles) {
    const auto text = [](std::u32string_view characters) {
        Variant out{};
        fakeengine::variant_set_text(out, std::u32string(characters), "test");
        return out;
    };
    const auto list = [] {
        Variant native{};
        fakeengine::array_make(fakeengine::variant_payload(native), "test");
        Variant element{};
        fakeengine::variant_set_integer(element, 7);
        fakeengine::array_value(fakeengine::variant_payload(native), "test")
            ->shared->elements.push_back(element);
        Variant out{};
        fakeengine::variant_from_native(out, fakeengine::ArrayType,
                                        fakeengine::variant_payload(native), "test");
        fakeengine::native_destroy(fakeengine::ArrayType, fakeengine::variant_payload(native),
                                   "test");
        return out;
    };
    const struct {
        std::u32string_view member;
        bool list;
        std::u32string_view expected;
    } cases[] = {
        {U"label", false, U"hood"},
        {U"payload", false, U"cloak"},
        {U"payload", true, U"[7]"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(fakeengine::to_utf8(entry.member) + " " + fakeengine::to_utf8(entry.expected));
        Variant value = entry.list ? list() : text(entry.expected);
        ASSERT_TRUE(Set(entry.member, value));
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, entry.member);
        for (int read = 0; read < 3; ++read) {
            // A cycle runs only after new values were made.
            for (int frame = 0; frame < 2; ++frame) {
                (void)convert::NewVariant(std::int64_t{frame});
                Frames(1);
            }
            Variant out{};
            ASSERT_TRUE(recorded->info.get(wardrobe_object->instance, &engine_name, &out));
            EXPECT_EQ(fakeengine::variant_stringify(out, "test"), entry.expected);
            fakeengine::variant_destroy(out, "test");
        }
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        ExpectClean();
    }
}

TEST_F(Ownership, WhatTheMembersHoldIsReleasedOnceWhenTheInstanceIsFreed) {
    fakeengine::Object* texture = Counted(U"Texture2D");
    const std::uint64_t id = texture->id;
    ASSERT_TRUE(Set(U"skin", ObjectVariant(texture)));
    fakeengine::object_unreference(texture, "test");
    // A list of resources: each element holds its own reference.
    fakeengine::Object* north = Counted(U"Texture2D");
    fakeengine::Object* south = Counted(U"Texture2D");
    const std::uint64_t north_id = north->id;
    const std::uint64_t south_id = south->id;
    {
        std::vector<gd::Texture2D> list{gd::Texture2D(gd::gdreference::LetObject(north)),
                                        gd::Texture2D(gd::gdreference::LetObject(south))};
        convert::Owned array = convert::Traits<std::vector<gd::Texture2D>>::Put(list);
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, U"skins");
        ASSERT_TRUE(recorded->info.set(wardrobe_object->instance, &engine_name, &array.raw()));
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
    }
    fakeengine::object_unreference(north, "test");
    fakeengine::object_unreference(south, "test");
    Frames(3);
    ASSERT_NE(Find(north_id), nullptr);
    ASSERT_NE(Find(south_id), nullptr);
    ASSERT_NE(Find(id), nullptr);
    ASSERT_EQ(wardrobe->skins.size(), 2u);
    EXPECT_EQ(wardrobe->skins[1].engine_pointer(), Find(south_id));

    // The south texture is also the engine's: it loses the member's reference only.
    fakeengine::object_reference(Find(south_id));
    fakeengine::Object* node = Construct(U"Node");
    const std::uint64_t node_id = node->id;
    ASSERT_TRUE(Set(U"anchor", ObjectVariant(node)));
    fakeengine::Object* cape = Counted(U"Texture2D");
    const std::uint64_t cape_id = cape->id;
    wardrobe->cape = gd::Texture2D(gd::internal::PointerWithOwnershipTransferredToLibrary(cape));
    Frames(3);
    ASSERT_NE(Find(cape_id), nullptr) << "the held member keeps it";
    Wardrobe::freed_with.reset();

    Destroy(wardrobe_object);
    wardrobe_object = nullptr;
    // At once, not at the next sweep.
    EXPECT_EQ(Find(id), nullptr) << "the instance is gone, and so is its claim";
    EXPECT_EQ(Find(north_id), nullptr);
    EXPECT_EQ(References(south_id), 1);
    EXPECT_EQ(Find(cape_id), nullptr);
    EXPECT_NE(Find(node_id), nullptr) << "the scene tree owns nodes";
    EXPECT_EQ(Wardrobe::freed_with, std::make_optional(std::pair{false, true}));
    Frames(2);
    EXPECT_EQ(References(south_id), 1) << "released once";
    fakeengine::object_unreference(Find(south_id), "test");
    Destroy(node);
    ExpectClean();
}

TEST_F(Ownership, ANodeStoredByNameTakesNoClaimAndReadsAsNullOnceTheEngineDeletesIt) {
    fakeengine::Object* node = Construct(U"Node");
    const std::uint64_t id = node->id;
    ASSERT_TRUE(Set(U"anchor", ObjectVariant(node)));
    Frames(3);
    ASSERT_NE(Find(id), nullptr) << "the library freed a node the engine owns";
    EXPECT_EQ(GetObject(U"anchor"), node);
    Destroy(node);
    Frames(1);
    EXPECT_EQ(GetObject(U"anchor"), nullptr);
    ExpectClean();
}

TEST_F(Ownership, ANewNodeResultIsHandedToTheEngine) {
    fakeengine::Object* made = Construct(U"Node");
    const std::uint64_t made_id = made->id;
    Wardrobe::next = made;
    void* slot = nullptr;
    PointerCall("make_node", &slot);
    EXPECT_EQ(slot, made);

    Wardrobe::next = Construct(U"Node");
    const std::uint64_t varied_id = static_cast<fakeengine::Object*>(Wardrobe::next)->id;
    Variant result = VariantCall("make_node");
    EXPECT_EQ(fakeengine::variant_object(result), Find(varied_id));
    fakeengine::variant_destroy(result, "test");

    // A bare object reference is handed over the same way.
    fakeengine::Object* raw = Construct(U"Node");
    const std::uint64_t raw_id = raw->id;
    Wardrobe::next = raw;
    slot = nullptr;
    PointerCall("make_object", &slot);
    EXPECT_EQ(slot, raw);

    Frames(3);
    for (const std::uint64_t id : {made_id, varied_id, raw_id}) {
        EXPECT_NE(Find(id), nullptr) << "the sweep freed node " << id << ", which the engine holds";
    }
    // The engine frees what it holds, once; the stand-in fails a second free.
    for (const std::uint64_t id : {made_id, varied_id, raw_id}) {
        if (fakeengine::Object* node = Find(id)) {
            Destroy(node);
        }
    }
    Frames(2);
    ExpectClean();
}

TEST_F(Ownership, ABorrowedNodeResultIsTheEnginePointerAsItIs) {
    fakeengine::Object* root = session.root();
    ASSERT_NE(root, nullptr);
    Wardrobe::tree_node = root;
    void* slot = nullptr;
    PointerCall("tree_node", &slot);
    EXPECT_EQ(slot, root);
    Variant result = VariantCall("tree_node");
    EXPECT_EQ(fakeengine::variant_object(result), root);
    fakeengine::variant_destroy(result, "test");
    // A game value gives its own object, which stays paired with it.
    PointerCall("itself", &slot);
    EXPECT_EQ(slot, wardrobe_object);
    Frames(3);
    EXPECT_TRUE(session.engine().objects.alive(root));
    EXPECT_EQ(gd::internal::ExtensionInstanceLookup(wardrobe_object).instance, wardrobe);
    ExpectClean();
}

TEST_F(Ownership, ANewResourceResultGivesTheEngineAReferenceOfItsOwn) {
    // Pointer call: the slot is the engine's reference, which takes one of its own.
    fakeengine::Object* made = Counted(U"Resource");
    const std::uint64_t made_id = made->id;
    Wardrobe::next = made;
    void* slot = nullptr;
    PointerCall("make_resource", &slot);
    EXPECT_EQ(slot, made);
    Frames(3);
    ASSERT_NE(Find(made_id), nullptr) << "the engine's reference was not counted";
    EXPECT_EQ(References(made_id), 1) << "the library's claim outlived the frame";
    fakeengine::object_unreference(Find(made_id), "test");
    EXPECT_EQ(Find(made_id), nullptr);

    // Variant call: the variant holds its reference.
    fakeengine::Object* varied = Counted(U"Resource");
    const std::uint64_t varied_id = varied->id;
    Wardrobe::next = varied;
    Variant result = VariantCall("make_resource");
    EXPECT_EQ(fakeengine::variant_object(result), varied);
    Frames(3);
    ASSERT_NE(Find(varied_id), nullptr);
    EXPECT_EQ(References(varied_id), 1);
    fakeengine::variant_destroy(result, "test");
    EXPECT_EQ(Find(varied_id), nullptr);
    ExpectClean();
}

TEST_F(Ownership, AMemberGivenAsAResultKeepsItsOwnReference) {
    fakeengine::Object* texture = Counted(U"Texture2D");
    const std::uint64_t id = texture->id;
    ASSERT_TRUE(Set(U"skin", ObjectVariant(texture)));
    fakeengine::object_unreference(texture, "test");
    void* slot = nullptr;
    PointerCall("current_skin", &slot);
    ASSERT_EQ(slot, texture);
    EXPECT_EQ(References(id), 2);
    // The engine lets its result go: the member's reference is still there.
    fakeengine::object_unreference(texture, "test");
    Frames(3);
    EXPECT_EQ(GetObject(U"skin"), Find(id));
    ASSERT_NE(Find(id), nullptr);
    ASSERT_TRUE(Set(U"skin", Variant{}));
    Frames(2);
    EXPECT_EQ(Find(id), nullptr);
    ExpectClean();
}

TEST_F(Ownership, NoObjectIsWrittenAsNullAndAReferenceSlotLetsGoOfWhatItHeld) {
    void* slot = reinterpret_cast<void*>(std::uintptr_t{0x10});
    PointerCall("no_node", &slot);
    EXPECT_EQ(slot, nullptr);

    fakeengine::Object* held = Counted(U"Resource");
    const std::uint64_t held_id = held->id;
    void* reference_slot = held; // the engine's reference, holding the object's one reference
    PointerCall("no_resource", &reference_slot);
    EXPECT_EQ(reference_slot, nullptr);
    EXPECT_EQ(Find(held_id), nullptr) << "the slot's previous reference was kept";

    for (const char* name : {"no_node", "no_resource"}) {
        Variant result = VariantCall(name);
        EXPECT_TRUE(result.type == fakeengine::Nil || fakeengine::variant_object(result) == nullptr)
            << name;
        fakeengine::variant_destroy(result, "test");
    }
    Frames(2);
    ExpectClean();
}

// Whether a result may be a game-class instance is worked out from the registered classes, and
// worked out again after each registration: a result of a class no registered class derives
// from gets a pooled reference of its own without the instance question being asked.
TEST_F(Ownership, AResultIsAskedAfterAsAGameInstanceOnlyWhereARegisteredClassMayBeOne) {
    using gd::internal::MayBeGameInstance;
    EXPECT_TRUE(MayBeGameInstance<gd::Node>()) << "TestWardrobe is a Node";
    EXPECT_TRUE(MayBeGameInstance<gd::Object>());
    EXPECT_FALSE(MayBeGameInstance<gd::Resource>());
    EXPECT_FALSE(MayBeGameInstance<gd::Texture2D>());

    fakeengine::Object* plain = Counted(U"Resource");
    const std::uint64_t plain_id = plain->id;
    const std::size_t pooled = gd::gdreference::PooledCount();
    {
        gd::internal::ResultSlot<gd::Resource> slot;
        slot.value = plain;
        const gd::Resource taken = slot.take();
        EXPECT_EQ(taken.engine_pointer(), plain);
        EXPECT_EQ(gd::gdreference::PooledCount(), pooled + 1);
    }
    Frames(3);
    EXPECT_EQ(Find(plain_id), nullptr) << "the taken reference was never released";

    // The answer kept for Resource was false; a class on Resource makes it true.
    ASSERT_TRUE(gd::gdclass::Register<Recipe>().ok());
    EXPECT_TRUE(MayBeGameInstance<gd::Resource>());
    EXPECT_TRUE(MayBeGameInstance<gd::Object>());
    EXPECT_FALSE(MayBeGameInstance<gd::Texture2D>()) << "a Resource is not a Texture2D";
    ExpectClean();
}

} // namespace
