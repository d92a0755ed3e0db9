// Registered members and methods of every kind of convertible type: what the engine is told of
// each type, and values crossing engine get and set, pointer calls and variant calls, with wrong
// types and values that do not convert refused before anything is stored.
#include "classdb/Label/Label.h"
#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Texture2D/Texture2D.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "variant/owned.h"
#include "variant/record.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace types_cases {
namespace {

namespace gdx = gd::gdextension;
namespace convert = gd::convert;
using convert::Raw;
using gd::OwnedVariant;
using gd::Result;
using gd::gdclass::Describe;
using gd::gdclass::DescribeType;
using gd::gdclass::Hint;

// An empty base for the game classes below that have no need of a generated engine wrapper. It
// says nothing about the engine parent, which comes from the string given to Describe: TypesHost
// names "Node3D", while Racer and Walker use this same base and name "Node".
struct EngineNode3D {};

// A record crossing as a Dictionary under its engine keys.
struct Shot {
    gd::Vector3 Origin;
    std::int64_t Damage = 0;
    // Same falls back to this comparison for a Shot, so a round trip passes only when both members
    // survive it.
    friend bool operator==(const Shot&, const Shot&) = default;
    static gd::Fields<Shot> describe() {
        return gd::Fields<Shot>()
            .Add("Origin", &Shot::Origin, "origin")
            .Add("Damage", &Shot::Damage, "damage");
    }
};

// Another game class, reached through pointers to it.
class TypesPeer : public gd::gdclass::Extension<TypesPeer, gd::Node3D> {
public:
    // Must equal the name given to Describe below. Registration compares the two and refuses the
    // class when they differ, as AClassNameOtherThanTheRegisteredOneIsRefused shows.
    static constexpr std::string_view class_name = "TestTypesPeer";
    std::int64_t mark = 0;
    static gd::gdclass::ClassDescription describe() {
        return Describe<TypesPeer>("TestTypesPeer", "Node3D").Done();
    }
};

// A game class with the same engine base, to be refused where a TypesPeer is declared.
class TypesStranger : public gd::gdclass::Extension<TypesStranger, gd::Node3D> {
public:
    static constexpr std::string_view class_name = "TestTypesStranger";
    static gd::gdclass::ClassDescription describe() {
        return Describe<TypesStranger>("TestTypesStranger", "Node3D").Done();
    }
};

// Holds one member for each kind of convertible type and hands most of the same types back through
// Echo, so one registered class serves nearly all the tests. The names in describe are the C++
// ones; the engine sees them in snake case, so "EchoColor" is looked up as "echo_color" and "Tint"
// as "tint".
class TypesHost : public gd::gdclass::Extension<TypesHost, EngineNode3D> {
public:
    // Construct hands back the engine's object, not this one, so the constructor records the C++
    // instance for SetUp to pick up. Each further TypesHost replaces the previous value, so it has
    // to be read straight after the construction it belongs to.
    TypesHost() { last = this; }
    inline static TypesHost* last = nullptr;

    // Starts at a value other than Color{}, which lets the tests tell a refused set (still 1, 0.5,
    // 0.25, 1) from a set to Nil (back to Color{}).
    gd::Color tint{1, 0.5f, 0.25f, 1};
    gd::Vector3 spot;
    gd::Basis turn;
    gd::Node target;
    gd::Node3D body;
    // Points at the C++ instance behind another engine object. This class does not free it, and it
    // must not be followed once that object is destroyed.
    TypesPeer* peer = nullptr;
    std::vector<std::int64_t> levels;
    std::vector<gd::Vector2i> cells;
    std::vector<std::uint8_t> bytes;
    std::vector<gd::Vector3> points;
    std::map<std::string, std::int64_t> counts;
    Shot shot;
    std::string title;
    gd::String::Name tag;
    gd::Path::ToNode route;
    OwnedVariant anything;
    gd::Array::Contains<std::int64_t> ranks;

    // Instantiated once per type in describe. Since the value is taken and returned unchanged, a
    // call exercises the conversion of an argument and of a result, and a difference at the end
    // can come from those two alone.
    template <typename T>
    T Echo(T value) {
        return value;
    }
    // Stores both or, when a conversion fails, neither.
    void Place(gd::Vector3 where, gd::Node3D what) {
        spot = where;
        body = what;
    }
    // Lets a test ask what the operation itself received after conversion, which is how Nil, a
    // null object and a freed object are shown to arrive alike.
    bool IsNull(gd::Node node) { return node.is_null(); }
    void Turn(const gd::Basis& to) { turn = to; }
    // Gives -1 for a null pointer, which differs from both the default mark of 0 and the 7 that
    // SetUp stores, so the answer tells whether a live peer arrived.
    std::int64_t MarkOf(TypesPeer* of) { return of == nullptr ? -1 : of->mark; }
    // A game operation that reports failure as the library's error value.
    gd::Result<void> Store(std::int64_t free_bytes) {
        // With 64 bytes free the result is a success, and with 0 it carries the error "disk full";
        // the engine is told of the two as 0 and 1.
        return free_bytes > 0 ? gd::Result<void>{} : gd::Result<void>(gd::Error("disk full"));
    }

    // TypeDescriptions calls this from a plain TEST that starts no engine, so building the
    // description must not need one. Engine work belongs in Register.
    static gd::gdclass::ClassDescription describe() {
        return Describe<TypesHost>("TestTypesHost", "Node3D")
            .Property("Tint", &TypesHost::tint)
            .Property("Spot", &TypesHost::spot)
            .Property("Turn", &TypesHost::turn)
            .Property("Target", &TypesHost::target)
            .Property("Body", &TypesHost::body)
            .Property("Peer", &TypesHost::peer)
            .Property("Levels", &TypesHost::levels)
            .Property("Cells", &TypesHost::cells)
            .Property("Bytes", &TypesHost::bytes)
            .Property("Points", &TypesHost::points)
            .Property("Counts", &TypesHost::counts)
            .Property("Shot", &TypesHost::shot)
            .Property("Title", &TypesHost::title)
            .Property("Tag", &TypesHost::tag)
            .Property("Route", &TypesHost::route)
            .Property("Anything", &TypesHost::anything)
            .Property("Ranks", &TypesHost::ranks)
            .Method("EchoColor", &TypesHost::Echo<gd::Color>)
            .Method("EchoBasis", &TypesHost::Echo<gd::Basis>)
            .Method("EchoNode", &TypesHost::Echo<gd::Node>)
            .Method("EchoPeer", &TypesHost::Echo<TypesPeer*>)
            .Method("EchoLevels", &TypesHost::Echo<std::vector<std::int64_t>>)
            .Method("EchoBytes", &TypesHost::Echo<std::vector<std::uint8_t>>)
            .Method("EchoCounts", &TypesHost::Echo<std::map<std::string, std::int64_t>>)
            .Method("EchoShot", &TypesHost::Echo<Shot>)
            .Method("EchoTitle", &TypesHost::Echo<std::string>)
            .Method("EchoTag", &TypesHost::Echo<gd::String::Name>)
            .Method("EchoRoute", &TypesHost::Echo<gd::Path::ToNode>)
            .Method("EchoAnything", &TypesHost::Echo<OwnedVariant>)
            .Method("EchoFloat", &TypesHost::Echo<float>)
            .Method("Place", &TypesHost::Place)
            .Method("IsNull", &TypesHost::IsNull)
            .Method("TurnTo", &TypesHost::Turn)
            .Method("MarkOf", &TypesHost::MarkOf)
            .Method("Store", &TypesHost::Store)
            .Done();
    }
};

// Values compare by what they mean to the engine.
template <typename T>
bool Same(const T& a, const T& b) {
    // Two wrappers are equal when they refer to the same engine object, even though they are
    // separate C++ values.
    if constexpr (convert::EngineClassReference<T>) {
        return a.engine_pointer() == b.engine_pointer();
    } else if constexpr (std::is_same_v<T, gd::String::Name> ||
                         std::is_same_v<T, gd::Path::ToNode>) {
        // Names and paths are compared by their text, since the value that comes back is a
        // different handle from the one sent.
        return a.String() == b.String();
    } else if constexpr (std::is_same_v<T, OwnedVariant>) {
        // Both checks are needed: an Int 1 and a String "1" can have the same text and still be
        // different values to the engine.
        return gdx::Host.Variants.Type(a.raw()) == gdx::Host.Variants.Type(b.raw()) &&
               convert::TextOf(a.raw()) == convert::TextOf(b.raw());
    } else {
        return a == b;
    }
}

// Starts the fake engine with the three classes registered and one object of each kind the tests
// pass around. The helpers call the callbacks recorded at registration, so values take the same
// way in and out as they do when the engine makes the call.
class Types : public gdclass_test::EngineTest<::testing::Test> {
protected:
    // The order matters: callbacks are installed before any class is registered, classes are
    // registered before Construct can make objects of them, and `last` is read right after the
    // host is constructed.
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        // The braced list is evaluated from left to right, so TypesPeer is registered before
        // TypesHost, whose members name it. All three registrations have run by the time the first
        // result is checked.
        for (auto registered :
             {gd::gdclass::Register<TypesPeer>(), gd::gdclass::Register<TypesStranger>(),
              gd::gdclass::Register<TypesHost>()}) {
            ASSERT_TRUE(registered.ok()) << registered.error().message();
        }
        host_object = Construct(U"TestTypesHost");
        host = TypesHost::last;
        recorded = session.registered_class("TestTypesHost");
        ASSERT_NE(recorded, nullptr);
        node = Construct(U"Node");
        spatial = Construct(U"Node3D");
        peer_object = Construct(U"TestTypesPeer");
        // TypesPeer keeps no `last`, so its C++ instance is found from the engine object. The cast
        // holds because the object was constructed as a TestTypesPeer.
        peer = static_cast<TypesPeer*>(
            gd::internal::ExtensionInstanceLookup(static_cast<void*>(peer_object)).instance);
        ASSERT_NE(peer, nullptr);
        peer->mark = 7;
    }
    // Objects go first, then their classes, then the engine, so that no instance outlives the
    // class that has to free it. A test that destroys one of the four objects itself must set its
    // pointer to null, or it would be destroyed a second time here.
    void TearDown() override {
        for (fakeengine::Object* object : {host_object, node, spatial, peer_object}) {
            if (object != nullptr) {
                Destroy(object);
            }
        }
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    // Stores a value the way the engine does, through the set callback of TestTypesHost, and
    // returns whether it was accepted. The value stays the caller's. The engine name made for the
    // call is released on both outcomes.
    bool Set(std::u32string_view name, const Raw& value) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        const bool stored = recorded->info.set(host_object->instance, &engine_name, &value) != 0;
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        return stored;
    }
    // The value read by name, owned by the caller.
    Raw Get(std::u32string_view name) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        Raw out{};
        // A failed read is reported without stopping, because the fatal ASSERT macros can't be
        // used in a function that returns a value. The caller then gets whatever `out` holds.
        EXPECT_TRUE(recorded->info.get(host_object->instance, &engine_name, &out) != 0);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        return out;
    }
    // Takes the engine's name for the method, such as "mark_of" for the one described as "MarkOf".
    const fakeengine::ExtensionMethod& Method(const char* name) {
        const fakeengine::ExtensionMethod* method = recorded->find_method(name);
        EXPECT_NE(method, nullptr) << name;
        return *method;
    }
    // A variant call, the result owned by the caller.
    Raw VariantCall(const char* name, std::vector<const Raw*> arguments, gdx::CallError& error) {
        const fakeengine::ExtensionMethod& method = Method(name);
        Raw result{};
        // Cleared before each call so that a test can pass the same error variable to several
        // calls without reading the outcome of an earlier one.
        error = {};
        std::vector<gdx::ConstVariantPtr> pointers(arguments.begin(), arguments.end());
        method.call(method.user_data, host_object->instance, pointers.data(),
                    static_cast<gdx::Int>(pointers.size()), &result, &error);
        return result;
    }
    // Matches a part of a message, so tests can leave out the wording around the text they care
    // about. The whole log of the session is searched, not just the latest entry.
    bool Logged(std::string_view text) {
        for (const auto& entry : session.log()) {
            if (entry.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Set then get by engine name gives the value back.
    template <typename T>
    void ExpectPropertyRoundTrip(std::u32string_view name, const T& value) {
        SCOPED_TRACE(convert::Traits<T>::name);
        convert::Owned in = convert::Traits<T>::Put(value);
        ASSERT_TRUE(Set(name, in.raw()));
        // Get hands ownership to the caller; adopting the variant makes sure it is released on
        // each way out of this function, a failed ASSERT included.
        convert::Owned out = convert::Owned::Adopt(Get(name));
        // A member with a fixed type must read back as that type, whatever was put in.
        // OwnedVariant has none and its type is Nil, so there the result must have the type of the
        // value sent: text stored in `anything` has to come back as text.
        EXPECT_EQ(convert::TypeOf(out.raw()), convert::VariantTypeOf<T>() == gd::Type::Nil
                                                  ? convert::TypeOf(in.raw())
                                                  : convert::VariantTypeOf<T>());
        Result<T> back = convert::Traits<T>::Take(out.raw());
        ASSERT_TRUE(back.ok()) << back.error().message();
        EXPECT_TRUE(Same(back.value(), value));
    }

    // The method returns its one argument, through a pointer call in native form and through a
    // variant call.
    template <typename T>
    void ExpectCallRoundTrip(const char* name, const T& value) {
        SCOPED_TRACE(name);
        // Has to be a compile-time constant, as it picks the branch below with if constexpr.
        constexpr gd::Type type = convert::VariantTypeOf<T>();
        convert::Owned in = convert::Traits<T>::Put(value);
        const fakeengine::ExtensionMethod& method = Method(name);
        if constexpr (type == gd::Type::Nil) {
            // For a parameter that takes any variant, the native form is the variant itself, so it
            // is passed by address with no conversion to or from a buffer.
            const void* arguments[] = {&in.raw()};
            Raw slot{};
            method.ptrcall(method.user_data, host_object->instance, arguments, &slot);
            convert::Owned out = convert::Owned::Adopt(slot);
            EXPECT_TRUE(Same(convert::Traits<T>::Take(out.raw()).value(), value));
        } else {
            // Raw storage for the native form of whichever type is tested, as that form is chosen
            // by `type` at run time and need not be T. It is zeroed so that a skipped ReadNative
            // leaves a null object pointer. The compiler runs no destructor for what is built
            // inside, hence the DestroyNative calls below.
            alignas(16) std::array<std::uint8_t, 64> argument{};
            alignas(16) std::array<std::uint8_t, 64> result{};
            // The null game pointer crosses as Nil; its native form is the null object.
            if (!convert::IsNil(in.raw())) {
                ASSERT_TRUE(convert::ReadNative(type, &in.raw(), argument.data()));
            }
            const void* arguments[] = {argument.data()};
            method.ptrcall(method.user_data, host_object->instance, arguments, result.data());
            convert::Owned out;
            // The native result is made into a variant again, so that the same Take and Same check
            // serves both the pointer call and the variant call.
            convert::WriteNative(type, &out.raw(), result.data());
            Result<T> back = convert::Traits<T>::Take(out.raw());
            ASSERT_TRUE(back.ok()) << back.error().message();
            EXPECT_TRUE(Same(back.value(), value));
            // Strings, arrays and the like hold engine memory through their native form, which
            // would be kept if the buffers simply went out of scope.
            convert::DestroyNative(type, argument.data());
            convert::DestroyNative(type, result.data());
        }
        gdx::CallError error{};
        // The second form of call reuses `in`, which this function still owns. The error is
        // checked before the result is read, since a refused call has no meaningful result.
        convert::Owned out = convert::Owned::Adopt(VariantCall(name, {&in.raw()}, error));
        ASSERT_EQ(error.type, gdx::call_error::ok);
        Result<T> back = convert::Traits<T>::Take(out.raw());
        ASSERT_TRUE(back.ok()) << back.error().message();
        EXPECT_TRUE(Same(back.value(), value));
    }

    fakeengine::Object* host_object = nullptr;
    // The C++ instance behind host_object, valid as long as that object is.
    TypesHost* host = nullptr;
    // What the engine was told when TestTypesHost was registered. Set, Get and Method go through
    // it, so they reach TypesHost and no other class.
    const fakeengine::ExtensionClass* recorded = nullptr;
    fakeengine::Object* node = nullptr;
    fakeengine::Object* spatial = nullptr;
    fakeengine::Object* peer_object = nullptr;
    // The instance behind peer_object. AFreedObjectArrivesAsTheNullReference destroys that object,
    // after which this pointer must not be used.
    TypesPeer* peer = nullptr;
};

// The wrapper type is chosen by the caller, not by the object's class: a TestTypesStranger is
// wrapped here as a plain Node too, which is how an object of the wrong class gets into a variant.
gd::Node NodeOf(fakeengine::Object* object) {
    return gd::Node(gd::gdreference::LetObject(object));
}
gd::Node3D SpatialOf(fakeengine::Object* object) {
    return gd::Node3D(gd::gdreference::LetObject(object));
}

TEST_F(Types, EachTypeIsDeclaredWithItsClassAndHint) {
    // Equal elements can be declared differently depending on the container: the std::vector of
    // integers in `levels` has type 31 and no hint, while the engine array of integers in `ranks`
    // has type 28 and names its element in the hint string. `cells` shows a std::vector that is
    // declared in the second way as well.
    const gdclass_test::ExpectedProperty properties[] = {
        {"tint", 20, "", 0, "", ""},
        {"spot", 9, "", 0, "", ""},
        {"turn", 17, "", 0, "", ""},
        {"target", 24, "Node", 34, "Node", ""},
        {"body", 24, "Node3D", 34, "Node3D", ""},
        {"peer", 24, "TestTypesPeer", 34, "TestTypesPeer", ""},
        {"levels", 31, "", 0, "", ""},
        {"cells", 28, "", 31, "Vector2i", ""},
        {"bytes", 29, "", 0, "", ""},
        {"points", 36, "", 0, "", ""},
        {"counts", 27, "", 0, "", ""},
        {"shot", 27, "", 0, "", ""},
        {"title", 4, "", 0, "", ""},
        {"tag", 21, "", 0, "", ""},
        {"route", 22, "", 0, "", ""},
        {"anything", 0, "", 0, "", "", 131078},
        {"ranks", 28, "", 31, "int", ""},
    };
    // A fatal failure inside a helper only returns from the helper, so this wrapper is needed to
    // stop the test itself.
    ASSERT_NO_FATAL_FAILURE(gdclass_test::ExpectProperties(*recorded, properties));
    const fakeengine::ExtensionMethod& place = Method("place");
    EXPECT_EQ(place.argument_types, (std::vector<std::uint32_t>{9, 24}));
    // Type 0 alone would read as "no value", so a result that may be any variant is told apart by
    // its usage, the same one expected for the `anything` property above.
    EXPECT_EQ(Method("echo_anything").return_usage, 131078u);
    EXPECT_EQ(Method("echo_float").return_type, 3u);
}

TEST_F(Types, AnErrorResultIsDeclaredAndReturnedAsTheEngineErrorNumber) {
    const fakeengine::ExtensionMethod& store = Method("store");
    EXPECT_EQ(store.return_type, 2u);
    // Any error is the engine's 1 (Failed), whatever its text; none is 0.
    for (const auto& [free_bytes, number] :
         {std::pair<std::int64_t, std::int64_t>{64, 0}, {0, 1}}) {
        // Starts at a number that is neither expected answer, so a call that wrote nothing would
        // fail both cases.
        std::int64_t result = -1;
        const void* arguments[] = {&free_bytes};
        store.ptrcall(store.user_data, host_object->instance, arguments, &result);
        EXPECT_EQ(result, number) << free_bytes;
    }
}

// Checks what is derived from the C++ type alone, with no engine started and nothing registered.
TEST(TypeDescriptions, ResourcesNodesAndTypedArrays) {
    struct Case {
        gd::gdclass::TypeDescription described;
        gdx::VariantType type;
        const char* class_name;
        Hint hint;
        const char* hint_string;
        // Left at nil by the rows that are not typed arrays, so those rows also check that no
        // element type is reported.
        gdx::VariantType element = gdx::variant_type::nil;
    };
    // References and const are stripped, so const Texture2D& is described like Texture2D. For
    // arrays of resources the hint text is put together from the element's type, a hint number and
    // its class, as in "24/17:Texture2D", where 24 is also the value in the element column.
    const Case cases[] = {
        {DescribeType<gd::PackedScene>(), 24, "PackedScene", Hint::ResourceType, "PackedScene"},
        {DescribeType<const gd::Texture2D&>(), 24, "Texture2D", Hint::ResourceType, "Texture2D"},
        {DescribeType<gd::Label>(), 24, "Label", Hint::NodeType, "Label"},
        {DescribeType<gd::Object>(), 24, "Object", Hint::None, "Object"},
        {DescribeType<std::vector<gd::Texture2D>>(), 28, "", Hint::ArrayType, "24/17:Texture2D",
         24},
        {DescribeType<gd::Array::Contains<gd::PackedScene>>(), 28, "", Hint::ArrayType,
         "24/17:PackedScene", 24},
        // Object elements that are no resources are named by the engine at registration.
        {DescribeType<std::vector<gd::Node>>(), 28, "", Hint::ArrayType, "", 24},
        {DescribeType<std::array<gd::Color, 3>>(), 28, "", Hint::ArrayType, "", 20},
        {DescribeType<gd::Array::Contains<gd::Any>>(), 28, "", Hint::None, ""},
        {DescribeType<std::vector<gd::Any>>(), 28, "", Hint::None, ""},
        {DescribeType<std::vector<std::string>>(), 34, "", Hint::None, ""},
        {DescribeType<TypesPeer*>(), 24, "TestTypesPeer", Hint::NodeType, "TestTypesPeer"},
        {DescribeType<std::uint64_t>(), 23, "", Hint::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint_string);
        EXPECT_EQ(c.described.type, c.type);
        EXPECT_EQ(c.described.class_name, c.class_name);
        EXPECT_EQ(c.described.hint, c.hint);
        EXPECT_EQ(c.described.hint_string, c.hint_string);
        EXPECT_EQ(c.described.element, c.element);
        // None of these types lists constants of its own the way Speed does, so no enumeration may
        // be attached.
        EXPECT_EQ(c.described.enumeration, nullptr);
    }
    // A range replaces the type's own hint and its text; hints are never combined.
    const gd::gdclass::ClassDescription ranged = Describe<TypesHost>("TestRanged", "Node")
                                                     .Property("Body", &TypesHost::body)
                                                     .Range("0,10")
                                                     .Property("Spot", &TypesHost::spot)
                                                     .Range("-1,1,0.1")
                                                     .Done();
    // Range applies to the property added just before it. Body would otherwise carry the NodeType
    // hint with "Node3D", and both are gone, whereas Spot had no hint to replace.
    EXPECT_EQ(ranged.properties[0].type.hint, Hint::Range);
    EXPECT_EQ(ranged.properties[0].type.hint_string, "0,10");
    EXPECT_EQ(ranged.properties[1].type.hint, Hint::Range);
    EXPECT_EQ(ranged.properties[1].type.hint_string, "-1,1,0.1");

    // Arguments and results of methods are described by the same rules.
    const gd::gdclass::ClassDescription described = TypesHost::describe();
    for (const auto& method : described.methods) {
        if (method.operation == "Place") {
            ASSERT_EQ(method.arguments.size(), 2u);
            EXPECT_EQ(method.arguments[1].class_name, "Node3D");
            EXPECT_EQ(method.arguments[1].hint, Hint::NodeType);
        }
        if (method.operation == "EchoPeer") {
            EXPECT_EQ(method.result.class_name, "TestTypesPeer");
        }
    }
}

TEST_F(Types, EveryKindRoundTripsThroughEngineSetAndGet) {
    ExpectPropertyRoundTrip(U"tint", gd::Color{0.1f, 0.2f, 0.3f, 0.4f});
    ExpectPropertyRoundTrip(U"spot", gd::Vector3{1, -2, 3.5f});
    ExpectPropertyRoundTrip(U"turn", gd::Basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // A round trip alone would not notice rows and columns swapped in both directions, because the
    // second swap undoes the first. Looking at the stored member settles that it holds columns.
    EXPECT_EQ(host->turn, (gd::Basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    ExpectPropertyRoundTrip(U"target", NodeOf(node));
    EXPECT_EQ(host->target.engine_pointer(), static_cast<void*>(node));
    ExpectPropertyRoundTrip(U"body", SpatialOf(spatial));
    ExpectPropertyRoundTrip(U"peer", peer);
    EXPECT_EQ(host->peer, peer) << "the game value behind the object";
    ExpectPropertyRoundTrip(U"levels", std::vector<std::int64_t>{3, 1, 4});
    ExpectPropertyRoundTrip(U"cells", std::vector<gd::Vector2i>{{1, 2}, {-3, 4}});
    ExpectPropertyRoundTrip(U"bytes", std::vector<std::uint8_t>{0, 255, 7});
    ExpectPropertyRoundTrip(U"points", std::vector<gd::Vector3>{{1, 2, 3}, {4, 5, 6}});
    ExpectPropertyRoundTrip(U"counts", std::map<std::string, std::int64_t>{{"a", 1}, {"b", 2}});
    ExpectPropertyRoundTrip(U"shot", Shot{{1, 1, 0}, 12});
    EXPECT_EQ(host->shot.Damage, 12);
    ExpectPropertyRoundTrip(U"title", std::string("north gate"));
    ExpectPropertyRoundTrip(U"tag", gd::String::As<gd::String::Name>(gd::String::New("wave")));
    ExpectPropertyRoundTrip(U"route", gd::Path::ToNode(gd::String::New("Level/Spawner")));
    // The copy is owned by `text`, so it lasts through the whole round trip regardless of the
    // temporary it was made from.
    OwnedVariant text = convert::Copy(convert::NewVariant(std::string("anything")).Resolve());
    ExpectPropertyRoundTrip(U"anything", text);

    // Same has no branch for a typed engine array, so this member is checked by its length and an
    // element instead of through the helper. Indexes start at 0, so Index(1) is the 6.
    const convert::Owned ranks = convert::Traits<gd::Array::Contains<std::int64_t>>::Put(
        gd::Array::New<std::int64_t>({5, 6}));
    ASSERT_TRUE(Set(U"ranks", ranks.raw()));
    ASSERT_EQ(host->ranks.Len(), 2);
    EXPECT_EQ(host->ranks.Index(1), 6);
}

TEST_F(Types, EveryKindRoundTripsThroughPointerAndVariantCalls) {
    ExpectCallRoundTrip("echo_color", gd::Color{0.5f, 0.25f, 0.125f, 1});
    ExpectCallRoundTrip("echo_basis", gd::Basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    ExpectCallRoundTrip("echo_node", NodeOf(node));
    ExpectCallRoundTrip("echo_peer", peer);
    // The null pointer becomes Nil, so the pointer call gets the zeroed buffer and the variant
    // call gets the Nil itself; both must come back as null.
    ExpectCallRoundTrip("echo_peer", static_cast<TypesPeer*>(nullptr));
    ExpectCallRoundTrip("echo_levels", std::vector<std::int64_t>{9, 8});
    ExpectCallRoundTrip("echo_bytes", std::vector<std::uint8_t>{1, 2, 3});
    ExpectCallRoundTrip("echo_counts", std::map<std::string, std::int64_t>{{"x", 3}});
    ExpectCallRoundTrip("echo_shot", Shot{{0, 2, 0}, 5});
    ExpectCallRoundTrip("echo_title", std::string("west"));
    ExpectCallRoundTrip("echo_tag", gd::String::As<gd::String::Name>(gd::String::New("hud")));
    ExpectCallRoundTrip("echo_route", gd::Path::ToNode(gd::String::New("../Pool")));
    ExpectCallRoundTrip("echo_anything",
                        convert::Copy(convert::NewVariant(gd::Vector3{1, 2, 3}).Resolve()));

    // The engine holds a basis as rows: the pointer call hands the operation columns.
    const gd::Basis columns{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // The columns (1,2,3), (4,5,6), (7,8,9) become the rows (1,4,7), (2,5,8), (3,6,9). The matrix
    // is not symmetric on purpose: a missing conversion would leave a different value in `turn`,
    // which echo_basis can't reveal because its two conversions cancel out.
    const gd::Basis rows = convert::EngineBasis(columns);
    const void* turn_arguments[] = {&rows};
    const fakeengine::ExtensionMethod& turn = Method("turn_to");
    // Turn returns nothing, so there is no result slot to pass.
    turn.ptrcall(turn.user_data, host_object->instance, turn_arguments, nullptr);
    EXPECT_EQ(host->turn, columns);

    // A 32-bit float crosses a pointer call as the engine's double.
    const double given = 0.75;
    double written = 0;
    const void* arguments[] = {&given};
    const fakeengine::ExtensionMethod& echo = Method("echo_float");
    echo.ptrcall(echo.user_data, host_object->instance, arguments, &written);
    // Exact comparison works because 0.75 has an exact 32-bit form; a value such as 0.1 would come
    // back slightly changed after passing through a float.
    EXPECT_EQ(written, 0.75);
}

// Calls the internal step directly, because the methods of TypesHost return the types they declare
// and so would not lead to this mismatch. The last argument is the name that ends the message in
// parentheses.
TEST_F(Types, AResultOfAnotherEngineTypeThanDeclaredAbortsNamingTheDeclaredType) {
    gd::Vector3 slot{};
    try {
        gd::gdclass::detail::WriteNativeResult(gdx::variant_type::vector3, &slot,
                                               convert::Traits<std::int64_t>::Put(7),
                                               "Vector3.XYZ");
        ADD_FAILURE() << "an integer cannot fill a Vector3 slot";
    } catch (const gd::Abort& abort) {
        EXPECT_STREQ(abort.what(), "gdextension: expected Vector3, got Int (Vector3.XYZ)");
    }
    EXPECT_EQ(slot, (gd::Vector3{})) << "the slot keeps what it held";
}

TEST_F(Types, WrongTypesAreRefusedByEveryFormWithNothingStored) {
    // Set to something other than the default so that the checks further down can tell "left
    // alone" from "cleared" and from the 1, 2, 3 and 4, 5, 6 the refused calls carry.
    host->spot = {9, 9, 9};
    // Property set: the variant type is checked before anything is stored.
    convert::Owned number = convert::Traits<std::int64_t>::Put(4);
    EXPECT_FALSE(Set(U"tint", number.raw()));
    EXPECT_EQ(host->tint, (gd::Color{1, 0.5f, 0.25f, 1}));
    EXPECT_TRUE(Logged("TestTypesHost.tint: a int value cannot be stored in a property of type"));
    // Of the right variant type but not convertible: a Node where a Node3D is declared.
    convert::Owned plain_node = convert::Traits<gd::Node>::Put(NodeOf(node));
    // Node and Node3D have the same variant type, so the check that stops the integer above lets
    // this through and the conversion itself has to refuse it.
    EXPECT_FALSE(Set(U"body", plain_node.raw()));
    EXPECT_TRUE(host->body.is_null());
    EXPECT_TRUE(Logged("TestTypesHost.body: cannot convert Node to Node3D"));
    // A game class of another class where a TypesPeer is declared.
    fakeengine::Object* stranger = Construct(U"TestTypesStranger");
    convert::Owned other = convert::Traits<gd::Node>::Put(NodeOf(stranger));
    EXPECT_FALSE(Set(U"peer", other.raw()));
    EXPECT_EQ(host->peer, nullptr);

    // Variant call: the index of the first argument of a wrong type, the operation not run.
    convert::Owned where = convert::Traits<gd::Vector3>::Put({1, 2, 3});
    gdx::CallError error{};
    // The result is adopted even though the call is refused, since VariantCall hands it over in
    // either case.
    convert::Owned none =
        convert::Owned::Adopt(VariantCall("place", {&where.raw(), &number.raw()}, error));
    EXPECT_EQ(error.type, gdx::call_error::invalid_argument);
    // Counted from 0, so 1 is the object parameter of Place. The Vector3 in front of it is fine
    // and is not reported.
    EXPECT_EQ(error.argument, 1);
    EXPECT_EQ(error.expected, 24);
    convert::Owned refused =
        convert::Owned::Adopt(VariantCall("place", {&where.raw(), &plain_node.raw()}, error));
    EXPECT_EQ(error.type, gdx::call_error::invalid_argument);
    EXPECT_EQ(error.argument, 1);
    // The log counts arguments from 1 and uses the C++ name, so "argument 2" of "Place" is the
    // same argument that the call error gives as index 1 of "place".
    EXPECT_TRUE(Logged("TestTypesHost.Place: argument 2: cannot convert Node to Node3D"));
    convert::Owned game = convert::Owned::Adopt(VariantCall("mark_of", {&other.raw()}, error));
    EXPECT_EQ(error.type, gdx::call_error::invalid_argument);
    EXPECT_EQ(error.argument, 0);
    // The first argument was valid in both calls to Place, yet it is not stored: all arguments are
    // converted before the operation runs.
    EXPECT_EQ(host->spot, (gd::Vector3{9, 9, 9}));

    // Pointer call: an object of another class aborts the call, which is reported.
    const fakeengine::ExtensionMethod& place = Method("place");
    const gd::Vector3 native_where{4, 5, 6};
    void* native_node = node;
    // In native form a vector is passed by its address and an object by the address of a pointer
    // to it, hence the separate native_node variable.
    const void* arguments[] = {&native_where, &native_node};
    // A pointer call has no error to fill in, so a refusal shows only in the unchanged members and
    // in the log.
    place.ptrcall(place.user_data, host_object->instance, arguments, nullptr);
    EXPECT_EQ(host->spot, (gd::Vector3{9, 9, 9}));
    EXPECT_TRUE(host->body.is_null());
    EXPECT_TRUE(Logged("argument 2: cannot convert Node to Node3D"));
    Destroy(stranger);
}

TEST_F(Types, NilReleasesWhatAMemberHeld) {
    // The members are filled first, so that the checks after Nil show something being let go and
    // not just a default that was there all along.
    convert::Owned target = convert::Traits<gd::Node>::Put(NodeOf(node));
    ASSERT_TRUE(Set(U"target", target.raw()));
    convert::Owned game = convert::Traits<TypesPeer*>::Put(peer);
    ASSERT_TRUE(Set(U"peer", game.raw()));
    convert::Owned levels = convert::Traits<std::vector<std::int64_t>>::Put({1, 2});
    ASSERT_TRUE(Set(U"levels", levels.raw()));
    ASSERT_FALSE(host->target.is_null());

    for (const char32_t* name : {U"target", U"peer", U"levels", U"tint", U"anything"}) {
        EXPECT_TRUE(Set(name, Raw{})) << "Nil is taken by every member";
    }
    EXPECT_TRUE(host->target.is_null());
    EXPECT_EQ(host->peer, nullptr);
    EXPECT_TRUE(host->levels.empty());
    // Nil gives the type's default value, not the 1, 0.5, 0.25, 1 the member was initialised with.
    EXPECT_EQ(host->tint, gd::Color{});
    convert::Owned read = convert::Owned::Adopt(Get(U"target"));
    // An empty object member still reads back as type Object holding null, not as Nil. The is_null
    // calls below therefore try two different inputs, this one and a true Nil, and both must be
    // accepted.
    EXPECT_EQ(convert::TypeOf(read.raw()), gd::Type::Object);
    EXPECT_TRUE(convert::Traits<gd::Node>::Take(read.raw()).value().is_null());
    // An object parameter takes Nil as the null object.
    gdx::CallError error{};
    convert::Owned answer = convert::Owned::Adopt(VariantCall("is_null", {&read.raw()}, error));
    EXPECT_EQ(error.type, gdx::call_error::ok);
    convert::Owned nil_answer =
        convert::Owned::Adopt(VariantCall("is_null", {&levels.raw()}, error));
    EXPECT_EQ(error.type, gdx::call_error::invalid_argument) << "an Array is no object";
    const Raw nil{};
    convert::Owned from_nil = convert::Owned::Adopt(VariantCall("is_null", {&nil}, error));
    EXPECT_EQ(error.type, gdx::call_error::ok);
    EXPECT_TRUE(convert::Traits<bool>::Take(from_nil.raw()).value());
}

TEST_F(Types, AFreedObjectArrivesAsTheNullReference) {
    // Both variants are made while the objects are alive. Holding them does not keep the objects
    // alive, so after Destroy they refer to something that is gone.
    convert::Owned held = convert::Traits<gd::Node>::Put(NodeOf(node));
    convert::Owned game = convert::Traits<TypesPeer*>::Put(peer);
    Destroy(node);
    // Keeps TearDown from destroying the object again.
    node = nullptr;
    gdx::CallError error{};
    convert::Owned answer = convert::Owned::Adopt(VariantCall("is_null", {&held.raw()}, error));
    ASSERT_EQ(error.type, gdx::call_error::ok);
    EXPECT_TRUE(convert::Traits<bool>::Take(answer.raw()).value());
    // A freed object is accepted and stored as null; it is not treated as a value of the wrong
    // type.
    ASSERT_TRUE(Set(U"target", held.raw()));
    EXPECT_TRUE(host->target.is_null());

    Destroy(peer_object);
    peer_object = nullptr;
    convert::Owned mark = convert::Owned::Adopt(VariantCall("mark_of", {&game.raw()}, error));
    ASSERT_EQ(error.type, gdx::call_error::ok);
    // The -1 comes from the null branch of MarkOf; had the old instance been read, the answer
    // would not be this one.
    EXPECT_EQ(convert::Traits<std::int64_t>::Take(mark.raw()).value(), -1);
}

TEST_F(Types, AClassNameOtherThanTheRegisteredOneIsRefused) {
    gd::gdclass::ClassDescription described = TypesPeer::describe();
    // Changes just the name in the description. TypesPeer::class_name stays "TestTypesPeer", and
    // Register finds the mismatch.
    described.name = "TestRenamedPeer";
    const auto refused = gd::gdclass::Register(std::move(described));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "classdb.Register: TestRenamedPeer: its class_name is TestTypesPeer");
}

// An enumeration record: its constants become class constants under its name.
struct Speed {
    std::int64_t value = 0;
    std::int64_t Int() const { return value; }
    void SetInt(std::int64_t number) { value = number; }
    template <typename Consumer>
    void Enum(Consumer&& consumer) const {
        // The consumer answers whether it wants more: if it returns false for "Slow", neither
        // "Fast" nor "Frantic" is offered. The result for "Frantic" isn't needed as nothing
        // follows. The order here is the order of the class constants and of the hint text.
        if (consumer("Slow", 1) && consumer("Fast", 4)) {
            consumer("Frantic", 9);
        }
    }
};

// Uses Speed three times, in two properties and one argument, to show that its constants are still
// registered once.
class Racer : public gd::gdclass::Extension<Racer, EngineNode3D> {
public:
    inline static Racer* last = nullptr;
    Racer() { last = this; }
    Speed pace;
    Speed limit;
    std::int64_t Boost(Speed by) { return by.value * 10; }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Racer>("TestRacer", "Node")
            .Property("Pace", &Racer::pace)
            .Property("Limit", &Racer::limit)
            .Method("Boost", &Racer::Boost)
            .Constant("LAPS", 3)
            .Done();
    }
};

// A second class that uses Speed, registered after Racer, so it gets the hint but no constants.
class Walker : public gd::gdclass::Extension<Walker, EngineNode3D> {
public:
    Speed gait;
    std::int64_t Step(Speed by) { return by.value; }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Walker>("TestWalker", "Node")
            .Property("Gait", &Walker::gait)
            .Method("Step", &Walker::Step)
            .Done();
    }
};

using Enumerations = Types;

TEST_F(Enumerations, ConstantsUnderTheTypeNameOnceUnderTheFirstClassAndTheEnumHintForAll) {
    // The order of these two lines decides the outcome: the constants go to the class registered
    // first, so swapping them would move Speed's three constants to TestWalker.
    ASSERT_TRUE(gd::gdclass::Register<Racer>().ok());
    ASSERT_TRUE(gd::gdclass::Register<Walker>().ok());
    struct Constant {
        std::string enum_name, name;
        std::int64_t value;
    };
    // Writes each constant as "enum.name=value", so one that belongs to no enumeration starts with
    // the dot, as in ".LAPS=3". A constant marked as a bit field gets " bits" added and would no
    // longer match the expected text.
    const auto constants_of = [&](const char* class_name) {
        std::vector<std::string> out;
        for (const auto& constant : session.registered_class(class_name)->constants) {
            out.push_back(constant.enum_name + "." + constant.name + "=" +
                          std::to_string(constant.value) + (constant.is_bitfield ? " bits" : ""));
        }
        return out;
    };
    const std::vector<std::string> speed = {"Speed.Slow=1", "Speed.Fast=4", "Speed.Frantic=9"};
    // The class's own constant comes first, with the class; the type's come with its first use.
    std::vector<std::string> racer = {".LAPS=3"};
    racer.insert(racer.end(), speed.begin(), speed.end());
    EXPECT_EQ(constants_of("TestRacer"), racer) << "two properties and a method, one set";
    EXPECT_EQ(constants_of("TestWalker"), std::vector<std::string>{})
        << "the type's constants stay with the class that used it first";
    for (const char* class_name : {"TestRacer", "TestWalker"}) {
        // Without this an empty property list would pass the loop below with nothing checked.
        ASSERT_FALSE(session.registered_class(class_name)->properties.empty()) << class_name;
        for (const auto& property : session.registered_class(class_name)->properties) {
            EXPECT_EQ(property.type, 2u) << class_name;
            EXPECT_EQ(property.hint, 2u) << class_name;
            // The values are spelled out after each name because 1, 4 and 9 don't follow the
            // engine's default numbering from 0.
            EXPECT_EQ(property.hint_string, "Slow:1,Fast:4,Frantic:9") << class_name;
        }
    }

    fakeengine::Object* object = Construct(U"TestRacer");
    // The Set helper of the fixture goes to TestTypesHost, so this class's own callback is called
    // directly.
    const auto& info = session.registered_class("TestRacer")->info;
    void* name = nullptr;
    fakeengine::name_make(&name, U"pace");
    convert::Owned four = convert::Traits<std::int64_t>::Put(4);
    EXPECT_TRUE(info.set(object->instance, &name, &four.raw()) != 0);
    EXPECT_EQ(Racer::last->pace.value, 4);
    // The text is the name of one of the constants, and even so it is not looked up.
    convert::Owned text = convert::Traits<std::string>::Put("Fast");
    EXPECT_FALSE(info.set(object->instance, &name, &text.raw()) != 0) << "only an Int is taken";
    EXPECT_EQ(Racer::last->pace.value, 4);
    session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
    Destroy(object);
}

TEST_F(Enumerations, AConstantNameTakenTwiceIsRefusedWithNothingRegistered) {
    // The property brings in Speed's Fast with value 4 and the class adds its own Fast with value
    // 2. Constants of a class share one set of names, so belonging to different enumerations does
    // not keep them apart.
    auto clash = Describe<Racer>("TestClashingRacer", "Node")
                     .Property("Pace", &Racer::pace)
                     .Constant("Fast", 2)
                     .Done();
    // Done accepts the description; the clash is found here, before the engine is told of the
    // class, which is why the lookup at the end finds nothing.
    const auto refused = gd::gdclass::Register(std::move(clash));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "classdb.Register: TestClashingRacer: two constants share the engine name Fast");
    EXPECT_EQ(session.registered_class("TestClashingRacer"), nullptr);
}

} // namespace
} // namespace types_cases
