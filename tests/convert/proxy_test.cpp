// Engine-backed dynamic values through VariantProxy, and raw access to virtual-call frames.
#include "classdb/Node3D/declaration.h"
#include "fixture.h"
#include "internal/convert/convert.h"
#include "internal/convert/unsafe.h"
#include "internal/variant_proxy.h"
#include "support/game_classes.h"
#include "variant/record.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using gd::internal::VariantProxy;

class Proxy : public EngineTest {
protected:
    // The shared proxy instance. The values are named by the State passed to each call, so the
    // tests tell them apart by State and not by proxy.
    const VariantProxy& proxy = VariantProxy::Instance();
};

TEST_F(Proxy, MakersAndGettersAgree) {
    const gd::State number = proxy.NewInt(7);
    EXPECT_EQ(proxy.Int(number), 7);
    EXPECT_EQ(proxy.Type(number), gd::Type::Int);
    const gd::State vector = proxy.NewVector3({1, 2, 3});
    EXPECT_EQ(proxy.Vector3(vector), (gd::Vector3{1, 2, 3}));
    // String also accepts a value of another type, here a Vector3, and gives it as text. The exact
    // form is not fixed by this test.
    EXPECT_FALSE(proxy.String(vector).empty());
    // Nine different numbers, so that rows and columns swapped on only one of the two ways would
    // show as a mismatch.
    const gd::Basis basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    EXPECT_EQ(proxy.Basis(proxy.NewBasis(basis)), basis);
    const gd::Transform3D transform{basis, {1, 1, 1}};
    EXPECT_EQ(proxy.Transform3D(proxy.NewTransform3D(transform)), transform);
    EXPECT_EQ(proxy.RID(proxy.NewRID(gd::RID::Any{3})), gd::RID::Any{3});
}

TEST_F(Proxy, TheAnyReadsThroughTheEngine) {
    // Wrap leaves the value in the engine: the result has the Engine form, and Type and Int are
    // answered from the variant. Interface then gives the plain value.
    const gd::Any any = VariantProxy::Wrap(gd::convert::NewVariant(std::int64_t{41}));
    EXPECT_EQ(any.Form(), gd::AnyForm::Engine);
    EXPECT_EQ(any.Type(), gd::Type::Int);
    EXPECT_EQ(any.Int(), 41);
    EXPECT_EQ(any.Interface().Int(), 41);
    // Back to the engine, the plain value crosses.
    EXPECT_EQ(gd::convert::VariantAs<std::int64_t>(gd::internal::InternalVariant(any)), 41);
}

TEST_F(Proxy, GettersOfOtherTypesConvertOrAbort) {
    const gd::State real = proxy.NewFloat(7.9);
    // The fraction is dropped, not rounded: 7.9 gives 7. As a Bool, the same Float is true because
    // it is not zero.
    EXPECT_EQ(proxy.Int(real), 7);
    EXPECT_TRUE(proxy.Bool(real));
    // Conversion stops at the simple kinds: a Float has no reading as a Vector2, and the abort
    // names the type found and the type wanted.
    EXPECT_EQ(AbortOf([&] { (void)proxy.Vector2(real); }),
              "variant conversion: variant is Float, not Vector2");
    EXPECT_EQ(AbortOf([&] { (void)proxy.Bytes(proxy.NewInt(1)); }),
              "variant conversion: variant is Int, not PackedByteArray");
}

TEST_F(Proxy, BytesAreCopiedOut) {
    const std::array<std::uint8_t, 3> bytes = {1, 2, 3};
    const gd::State state = proxy.NewBytes(bytes);
    auto copy = proxy.Bytes(state);
    ASSERT_EQ(copy.size(), 3u);
    // Changes only the returned copy. The next Bytes call copies out of the engine again and still
    // finds 1 in front.
    copy.data()[0] = 9;
    EXPECT_EQ(proxy.Bytes(state).data()[0], 1);
}

TEST_F(Proxy, ConvertChecksTheWantedType) {
    const gd::State number = proxy.NewInt(5);
    // Both answers are true for Int and Vector3, yet Convert below aborts on that pair: whether a
    // value fits is decided when it is converted.
    EXPECT_TRUE(proxy.AssignableTo(number, typeid(gd::Vector3)));
    EXPECT_TRUE(proxy.ConvertibleTo(number, typeid(gd::Vector3)));
    EXPECT_EQ(proxy.Convert(number, typeid(double)).Float64(), 5.0);
    EXPECT_NE(AbortOf([&] {
                  (void)proxy.Convert(number, typeid(gd::Vector3));
              }).find("cannot convert Int to Vector3"),
              std::string::npos);
}

// Wanted types beyond the plain numbers and vectors come out of the same trait table.
TEST_F(Proxy, ConvertServesTheTypesOfTheTraitTable) {
    // A State is the two words of a variant handle, so this names the same engine value and copies
    // nothing. Freeing either one would end both.
    const auto state = [](const gd::internal::Variant& variant) {
        return gd::State{variant.sentinal, variant.revision};
    };
    const gd::State number = state(gd::convert::NewVariant(std::int64_t{300}));
    EXPECT_EQ(proxy.Convert(number, typeid(std::int16_t)).TryGet<std::int16_t>(),
              std::optional<std::int16_t>(300));
    // The same Int serves as an object id. The number is taken as it stands, and no object with id
    // 300 has to exist.
    EXPECT_EQ(proxy.Convert(number, typeid(gd::ObjectID)).TryGet<gd::ObjectID>(),
              std::optional<gd::ObjectID>(gd::ObjectID{300}));

    const gd::State corner = state(gd::convert::NewVariant(gd::Vector4i{1, 2, 3, 4}));
    EXPECT_EQ(proxy.Convert(corner, typeid(gd::Vector4i)).TryGet<gd::Vector4i>(),
              std::optional<gd::Vector4i>(gd::Vector4i{1, 2, 3, 4}));

    const std::vector<std::int32_t> list{4, 5, 6};
    const gd::State packed = state(gd::convert::NewVariant(list));
    // The whole vector type is the identity looked up, not its element type, so a list needs its
    // own entry to be converted.
    EXPECT_EQ(proxy.Convert(packed, typeid(std::vector<std::int32_t>))
                  .TryGet<std::vector<std::int32_t>>(),
              std::optional<std::vector<std::int32_t>>(list));

    // A type without an engine form is named readably, beside the variant's engine type.
    struct NoEngineForm {};
    EXPECT_EQ(AbortOf([&] { (void)proxy.Convert(number, typeid(NoEngineForm)); }),
              "gd.Variant: cannot convert Int to (anonymous namespace)::Proxy_"
              "ConvertServesTheTypesOfTheTraitTable_Test::TestBody()::NoEngineForm, a type "
              "without an engine form");
}

struct Placement {
    gd::Vector3 Position;
    std::int64_t Level = 0;
    static gd::Fields<Placement> describe() {
        return gd::Fields<Placement>()
            .Add("Position", &Placement::Position, "position")
            .Add("Level", &Placement::Level);
    }
};
// Aim is 4 and not 1, so a conversion that used the position in the list in place of the number
// would fail the test.
enum class Stance : std::int32_t { Idle = 0, Aim = 4 };

// A counter record of the engine's enumerations: its constants and its number.
struct Layer {
    std::int64_t value = 0;
    std::int64_t Int() const { return value; }
    void SetInt(std::int64_t next) { value = next; }
    // Calls the visitor with each name and number until it returns false: if it refuses "Ground",
    // the && keeps "Air" from being visited.
    template <typename Visit>
    void Enum(Visit visit) const {
        (void)(visit("Ground", 0) && visit("Air", 1));
    }
};

gd::State StateOf(const gd::internal::Variant& variant) {
    return gd::State{variant.sentinal, variant.revision};
}

// The families without a fixed row: each is read under its own run-time identity, and a value of
// the wrong form aborts with the family's own conversion error, not the "no engine form" one.
TEST_F(NodeTest, ConvertServesRecordsEnumerationsAndObjectReferences) {
    // The test uses NodeTest for its engine object, so it fetches the proxy itself.
    const VariantProxy& proxy = VariantProxy::Instance();
    // Placement goes out under the keys "position" and "Level" and is rebuilt from them, so both
    // fields must return for the check to hold.
    const gd::State record = StateOf(gd::convert::NewVariant(Placement{gd::Vector3{1, 2, 3}, 7}));
    const auto placement = proxy.Convert(record, typeid(Placement)).TryGet<Placement>();
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->Position, (gd::Vector3{1, 2, 3}));
    EXPECT_EQ(placement->Level, 7);

    // Each type crosses to the engine once first, as every type a program converts does.
    const gd::State number = StateOf(gd::convert::NewVariant(Stance::Aim));
    EXPECT_EQ(proxy.Convert(number, typeid(Stance)).TryGet<Stance>(),
              std::optional<Stance>(Stance::Aim));
    const gd::State air = StateOf(gd::convert::NewVariant(Layer{1}));
    const auto layer = proxy.Convert(air, typeid(Layer)).TryGet<Layer>();
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(layer->Int(), 1);
    // The number is the Stance sent above, which is a plain Int to the engine. Only the start of
    // the message is compared, leaving the spelling of the record's name open.
    EXPECT_NE(AbortOf([&] {
                  (void)proxy.Convert(number, typeid(Placement));
              }).find("cannot convert Int to"),
              std::string::npos);

    // The wrapper is a temporary over a borrowed reference: it is gone after this statement, while
    // node stays alive and is freed by the fixture.
    const gd::State object =
        StateOf(gd::convert::NewVariant(gd::Node(gd::gdreference::LetObject(node))));
    const auto reference = proxy.Convert(object, typeid(gd::Node)).TryGet<gd::Node>();
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(reference->engine_pointer(), node);
    // A null wrapper crosses and comes back as null, without failing the class test that a real
    // Node fails just below.
    EXPECT_TRUE(
        gd::convert::VariantAs<gd::Node3D>(gd::convert::NewVariant(gd::Node3D{})).is_null());
    EXPECT_NE(AbortOf([&] {
                  (void)proxy.Convert(object, typeid(gd::Node3D));
              }).find("cannot convert Node to Node3D"),
              std::string::npos);

    support::Tower tower{gd::gdreference::LetObject(node)};
    // From here on, node counts as a Tower, so the variants made next are checked against that
    // class and not against Node.
    support::RegisteredTower registration(tower, node);
    const gd::State game = StateOf(gd::convert::NewVariant(&tower));
    EXPECT_EQ(proxy.Convert(game, typeid(support::Tower*)).TryGet<support::Tower*>(),
              std::optional<support::Tower*>(&tower));
    // The cast gives the null a type, so that the conversion for Turret pointers is the one used.
    // A null pointer passes without a class check, while the live Tower below is refused as a
    // Turret.
    EXPECT_EQ(gd::convert::VariantAs<support::Turret*>(
                  gd::convert::NewVariant(static_cast<support::Turret*>(nullptr))),
              nullptr);
    EXPECT_NE(AbortOf([&] {
                  (void)proxy.Convert(game, typeid(support::Turret*));
              }).find("cannot convert Tower to Turret"),
              std::string::npos);

    const std::vector<Placement> list{{gd::Vector3{0, 1, 0}, 2}};
    const gd::State placements = StateOf(gd::convert::NewVariant(list));
    const auto read =
        proxy.Convert(placements, typeid(std::vector<Placement>)).TryGet<std::vector<Placement>>();
    // Both assertions end the test on failure, so front is never called on a missing or empty
    // list.
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().Level, 2);
}

TEST_F(Proxy, ValueOperationsAreNotImplemented) {
    // A live Int is passed, so the aborts below come from the operations themselves and not from
    // an invalid state.
    const gd::State number = proxy.NewInt(5);
    EXPECT_EQ(AbortOf([&] { (void)proxy.Hash(number, 0); }), "not implemented");
    EXPECT_EQ(AbortOf([&] { (void)proxy.Get(number, gd::Any()); }), "not implemented");
    EXPECT_EQ(AbortOf([&] { (void)proxy.Calculate(number, gd::Operator{}, number); }),
              "not implemented");
}

TEST_F(Proxy, FreedStatesAreInvalid) {
    const gd::State state = proxy.NewInt(5);
    // KeepAlive reports whether the state still names a live value: true before Free and false
    // after it, without aborting. Reading the freed state does abort.
    EXPECT_TRUE(proxy.KeepAlive(state));
    proxy.Free(state);
    EXPECT_FALSE(proxy.KeepAlive(state));
    EXPECT_EQ(AbortOf([&] { (void)proxy.Int(state); }), gd::pointers::kInvalidReference);
    // An empty state names no engine value that could have been lost, so it counts as alive,
    // unlike a freed one.
    EXPECT_TRUE(proxy.KeepAlive(gd::State{}));
}

TEST_F(Proxy, UnusedStatesAreSwept) {
    const gd::State kept = proxy.NewInt(1);
    const gd::State dropped = proxy.NewInt(2);
    gd::pointers::Cycle();
    // Marks kept as used between the two cycles; dropped is not touched, and that is the only
    // difference between them.
    EXPECT_TRUE(proxy.KeepAlive(kept));
    (void)proxy.NewInt(3);
    // The NewInt just before is needed: a cycle does its work only after an allocation, so without
    // it dropped would still be readable.
    gd::pointers::Cycle();
    EXPECT_EQ(proxy.Int(kept), 1);
    EXPECT_EQ(AbortOf([&] { (void)proxy.Int(dropped); }), gd::pointers::kInvalidReference);
}

TEST(Unsafe, ReadsThroughTheAddressArray) {
    const double delta = 0.016;
    const std::int64_t count = -3;
    const gd::Transform3D engine{{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}, {1, 2, 3}};
    const std::uint8_t flag = 1;
    // Mirrors the form of a virtual call's arguments: an array of pointers, one to each value. The
    // index picks a pointer and the value is read through it, so the values may differ in size.
    const void* addresses[] = {&delta, &count, &engine, &flag};
    const auto frame = reinterpret_cast<std::uintptr_t>(addresses);
    EXPECT_EQ(gd::convert::UnsafeGet<double>(frame, 0), delta);
    EXPECT_EQ(gd::convert::UnsafeGet<std::int64_t>(frame, 1), count);
    // Bit for bit: no transposing at this layer.
    const auto read = gd::convert::UnsafeGet<gd::Transform3D>(frame, 2);
    EXPECT_EQ(std::memcmp(&read, &engine, sizeof engine), 0);
    EXPECT_TRUE(gd::convert::UnsafeGet<bool>(frame, 3));
    // A negative index and a null frame are refused by an Abort before anything is read.
    EXPECT_THROW((void)gd::convert::UnsafeGet<double>(frame, -1), gd::Abort);
    EXPECT_THROW((void)gd::convert::UnsafeGet<double>(0, 0), gd::Abort);
    // The largest index times the size of a pointer does not fit in 64 bits, so this shows that
    // the offset cannot wrap round to an address that looks valid.
    EXPECT_THROW((void)gd::convert::UnsafeGet<double>(frame, INT64_MAX), gd::Abort);
}

TEST(Unsafe, WritesExactlyTheValuesBytes) {
    std::array<std::uint8_t, 8> slot;
    // A known pattern, so that each byte written by mistake shows: the bool may change only the
    // first byte, and the other seven must still read 0xAA.
    slot.fill(0xAA);
    gd::convert::UnsafeSet(reinterpret_cast<std::uintptr_t>(slot.data()), true);
    EXPECT_EQ(slot[0], 1);
    for (std::size_t index = 1; index < slot.size(); ++index) {
        EXPECT_EQ(slot[index], 0xAA) << index;
    }
    // Twelve numbers of four bytes fill 48 bytes: nine for the basis and three for the origin.
    alignas(8) std::array<std::uint8_t, 48> result{};
    const gd::Transform3D value{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}};
    gd::convert::UnsafeSet(reinterpret_cast<std::uintptr_t>(result.data()), value);
    // A byte comparison also fixes the order of the numbers: writing, like reading, does not
    // transpose the basis.
    EXPECT_EQ(std::memcmp(result.data(), &value, sizeof value), 0);
}

} // namespace
