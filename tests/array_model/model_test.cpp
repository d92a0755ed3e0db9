// One seeded sequence of operations run in lockstep over every array storage and a std::vector
// model: after each step every storage holds the model's elements, and a refused operation is
// refused by all of them with the same message.
#include "engine_containers/fixture.h"
#include "internal/base/abort.h"
#include "support/order.h"
#include "variant/Array/Array.h"
#include "variant/Array/algorithms.h"
#include "variant/Array/engine.h"
#include "variant/Packed/Packed.h"
#include "variant/Packed/engine.h"
#include "variant/Vector3/Vector3.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using gd::Array::Contains;

using Less = support::ElementLess;

// What every storage is asked to do; each write or read that aborts gives its message.
template <typename T>
class Subject {
public:
    // Subjects are owned as unique_ptr to this base, so they are destroyed through it and the
    // destructor must be virtual.
    virtual ~Subject() = default;
    virtual const char* Name() const = 0;
    // The returned handle must share the subject's storage: Fill, Reverse, Sort and MakeReadOnly
    // below write through it, and a copy of the elements would leave the subject behind the model.
    virtual Contains<T> Generic() const = 0;
    virtual void Append(const T& value) = 0;
    virtual void Insert(std::int64_t position, const T& value) = 0;
    virtual void Remove(std::int64_t position) = 0;
    virtual void SetIndex(std::int64_t index, const T& value) = 0;
    virtual void Resize(std::int64_t size) = 0;
    // The array is target and source at once, so a storage has to read its own elements while it
    // grows.
    virtual void AppendSelf() = 0;
    virtual std::int64_t Find(const T& value) const = 0;
    virtual std::int64_t Count(const T& value) const = 0;
    virtual Contains<T> Slice(std::int64_t from, std::int64_t upto) const = 0;
    // Called once, halfway through the sequence.
    virtual void Midway() {}

    T Index(std::int64_t index) const { return Generic().Index(index); }
    std::int64_t Len() const { return Generic().Len(); }
    void Fill(const T& value) { gd::Array::Fill(Generic(), value); }
    void Reverse() { gd::Array::Reverse(Generic()); }
    void Sort() { gd::Array::SortFunc(Generic(), Less{}); }
    // The mark has to land in the shared storage, not just in this local handle, because every
    // later step calls Generic() again and expects its writes to be refused.
    void MakeReadOnly() {
        Contains<T> array = Generic();
        array.MakeReadOnly();
    }
};

// Subjects whose value is a typed array, each with its own way of getting its storage.
template <typename T>
class ContainsSubject : public Subject<T> {
public:
    Contains<T> Generic() const override { return array; }
    void Append(const T& value) override { array.Append(value); }
    void Insert(std::int64_t position, const T& value) override { array.Insert(position, value); }
    void Remove(std::int64_t position) override { gd::Array::Remove(array, position); }
    void SetIndex(std::int64_t index, const T& value) override { array.SetIndex(index, value); }
    void Resize(std::int64_t size) override { array.Resize(size); }
    void AppendSelf() override { array.AppendArray(array); }
    std::int64_t Find(const T& value) const override { return gd::Array::Find(array, value); }
    std::int64_t Count(const T& value) const override { return gd::Array::Count(array, value); }
    Contains<T> Slice(std::int64_t from, std::int64_t upto) const override {
        return gd::Array::Slice(array, from, upto);
    }

    // Filled by the constructor of each derived class, which is what decides the storage. They
    // write this->array because the base depends on T and the bare name would not be found.
    Contains<T> array;
};

template <typename T>
class Local final : public ContainsSubject<T> {
public:
    Local() { this->array = gd::Array::New<T>(); }
    const char* Name() const override { return "local"; }
};

// A typed array that sees a local store of the same element type through its untyped face.
template <typename T>
class Viewed final : public ContainsSubject<T> {
public:
    // base_ is built first, empty, and array then looks at it through the untyped face, so every
    // write of a step passes through that face into base_.
    Viewed() : base_(gd::Array::New<T>()) { this->array.SetAny(base_.Any()); }
    const char* Name() const override { return "viewed"; }

private:
    Contains<T> base_;
};

// A local store that, halfway, passes its elements to another store's untyped face and
// forwards to it from then on.
template <typename T>
class PassedMidway final : public ContainsSubject<T> {
public:
    PassedMidway() { this->array = gd::Array::New<T>(); }
    const char* Name() const override { return "passed midway"; }
    // Moves a store that may already hold elements and a read-only mark. The target gets both
    // before the local store starts forwarding, so the comparison at the end of the step sees no
    // difference.
    void Midway() override {
        auto* local = dynamic_cast<gd::Array::LocalFirst<T>*>(this->array.proxy().get());
        ASSERT_NE(local, nullptr);
        const bool read_only = local->ReadOnly();
        target_ = gd::Array::Duplicate(this->array);
        // The mark is set on the target explicitly. If MakeReadOnly came in the first half of the
        // run, later writes must still be refused with the same message.
        if (read_only) {
            target_.MakeReadOnly();
        }
        const Contains<gd::Any> face = target_.Any();
        local->Pass(face.proxy(), face.state());
        ASSERT_TRUE(local->HandedOver());
    }

private:
    Contains<T> target_;
};

// An array in an engine Array of variants from the start.
template <typename T>
class EngineBacked final : public ContainsSubject<T> {
public:
    EngineBacked() { this->array = gd::Array::NewEngineArray<T>(std::vector<T>{}); }
    const char* Name() const override { return "engine-backed"; }
};

// A local store handed over to a new engine Array halfway; every later step goes to the engine.
template <typename T>
class HandedOverMidway final : public ContainsSubject<T> {
public:
    HandedOverMidway() { this->array = gd::Array::New<T>(); }
    const char* Name() const override { return "handed over midway"; }
    // InternalArray is called for its effect and its result dropped. A null Contiguous()
    // afterwards shows that the elements are no longer offered as local memory, so the second half
    // really tests the engine path.
    void Midway() override {
        (void)gd::Array::InternalArray(this->array);
        ASSERT_EQ(this->array.proxy()->Contiguous(), nullptr);
    }
};

// A packed array through its own operations: local, in an engine packed array from the start,
// or local and handed over to one halfway.
template <gd::Packed::Element T>
class PackedSubject final : public Subject<T> {
public:
    enum class Kind { Local, Engine, HandedOverMidway };

    // Only Engine begins in engine storage. HandedOverMidway begins exactly like Local and parts
    // from it in Midway().
    explicit PackedSubject(Kind kind)
        : kind_(kind), packed_(kind == Kind::Engine ? gd::Packed::NewEnginePacked<T>({})
                                                    : gd::Packed::New<T>({})) {}
    const char* Name() const override {
        return kind_ == Kind::Local    ? "packed"
               : kind_ == Kind::Engine ? "engine packed"
                                       : "packed, handed over midway";
    }
    void Midway() override {
        if (kind_ == Kind::HandedOverMidway) {
            (void)gd::Packed::InternalPacked(packed_);
            ASSERT_EQ(packed_.proxy()->Contiguous(), nullptr);
        }
    }
    // Fill, Reverse, Sort, Index and MakeReadOnly of the base reach the packed array through this
    // handle, while the overrides below use its own operations.
    Contains<T> Generic() const override { return packed_.AsContains(); }
    void Append(const T& value) override { packed_.Append(value); }
    void Insert(std::int64_t position, const T& value) override { packed_.Insert(position, value); }
    void Remove(std::int64_t position) override { packed_.RemoveAt(position); }
    void SetIndex(std::int64_t index, const T& value) override { packed_.SetIndex(index, value); }
    void Resize(std::int64_t size) override { packed_.Resize(size); }
    void AppendSelf() override { packed_.AppendArray(packed_); }
    std::int64_t Find(const T& value) const override { return packed_.Find(value); }
    std::int64_t Count(const T& value) const override { return packed_.Count(value); }
    Contains<T> Slice(std::int64_t from, std::int64_t upto) const override {
        return packed_.Slice(from, upto).AsContains();
    }

private:
    Kind kind_;
    gd::Packed::Array<T> packed_;
};

// Gives eight subjects, or six for std::uint8_t. All start empty and writable, as the model does,
// and their order is the order in which a step asks them.
template <typename T>
std::vector<std::unique_ptr<Subject<T>>> AllSubjects() {
    std::vector<std::unique_ptr<Subject<T>>> subjects;
    subjects.push_back(std::make_unique<Local<T>>());
    subjects.push_back(std::make_unique<Viewed<T>>());
    subjects.push_back(std::make_unique<PassedMidway<T>>());
    // Unsigned 8-bit values cannot yet cross into an engine Array of variants: the variant
    // conversion asks them for a 64-bit unsigned value and refuses ("variant is uint8, not
    // uint"). Byte elements go through packed engine storage below instead.
    if constexpr (!std::is_same_v<T, std::uint8_t>) {
        subjects.push_back(std::make_unique<EngineBacked<T>>());
        subjects.push_back(std::make_unique<HandedOverMidway<T>>());
    }
    using Packed = PackedSubject<T>;
    for (const auto kind :
         {Packed::Kind::Local, Packed::Kind::Engine, Packed::Kind::HandedOverMidway}) {
        subjects.push_back(std::make_unique<Packed>(kind));
    }
    return subjects;
}

// The value ranges are small on purpose of repetition: equal elements turn up often, so Find has
// to pick the first of several and Count goes above one.
template <typename T>
T RandomElement(std::mt19937& random) {
    if constexpr (std::is_same_v<T, gd::Vector3>) {
        // Six different vectors. A braced list is evaluated left to right, so the two draws keep
        // their order and a seed gives the same values with each compiler.
        return {static_cast<float>(random() % 3), static_cast<float>(random() % 2) - 0.5f, 1.0f};
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        // A draw of 5 gives 255, and a draw of 6 gives 256, which the cast wraps to 0.
        return static_cast<std::uint8_t>(random() % 7 + 250); // the top of the range, and 0
    } else {
        // Gives -6 to 6. The cast comes before the subtraction so that a draw of 2 becomes -4 and
        // not a huge unsigned number.
        return static_cast<std::int32_t>(random() % 13) - 6;
    }
}

// Turns an abort into a value that can be compared: nullopt when the operation ran to its end,
// otherwise the message. Other exceptions pass through and fail the test.
std::optional<std::string> AbortOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const gd::Abort& abort) {
        return std::string(abort.what());
    }
    return std::nullopt;
}

// Reads element by element through Len and Index, so it works for storages that have no contiguous
// memory.
template <typename T>
std::vector<T> ElementsOf(const Contains<T>& array) {
    std::vector<T> elements;
    for (std::int64_t i = 0; i < array.Len(); ++i) {
        elements.push_back(array.Index(i));
    }
    return elements;
}

// The outcome the model predicts: nothing, or the message of the refusal.
struct Expected {
    // Empty means that the operation must succeed and that the model then changes too.
    std::optional<std::string> refusal;
};

template <typename T>
void Run(std::uint32_t seed, int steps) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", element " +
                 std::string(gd::detail::NameOf<T>()));
    // The sequence of std::mt19937 is fixed by the standard, so the seed shown in the trace is
    // enough to repeat a run.
    std::mt19937 random(seed);
    std::vector<T> model;
    bool read_only = false;
    auto subjects = AllSubjects<T>();

    for (int step = 0; step < steps; ++step) {
        // With 500 steps this happens once, before step 250 picks its operation, so no choice made
        // below can skip it.
        if (step == steps / 2) {
            for (auto& subject : subjects) {
                subject->Midway();
            }
        }
        const auto n = static_cast<std::int64_t>(model.size());
        const T value = RandomElement<T>(random);
        const std::optional<std::string> refused_write =
            read_only ? std::optional<std::string>("array is read-only") : std::nullopt;
        // For SetIndex the mark is looked at before the index: index -1 on a read-only array gives
        // "array is read-only", where an Insert out of range gives "index out of range".
        const auto index_refusal = [&](bool valid) {
            return refused_write ? refused_write
                   : valid       ? std::nullopt
                                 : std::optional<std::string>("index out of range");
        };
        std::string operation;
        Expected expected;
        std::function<void(Subject<T>&)> act;
        // Stays empty for the reads, which leave the model as it is.
        std::function<void()> apply = [] {};

        // Append has two of the fourteen numbers, so arrays tend to grow. 13 falls to the default
        // case.
        std::uint32_t kind = random() % 14;
        // Appending an array to itself doubles it: unchecked, a few seeds grow past 100,000
        // elements and the sorts then take minutes, so a long array shrinks instead.
        if (kind == 7 && n >= 1024) {
            kind = 3;
        }
        switch (kind) {
        case 0:
        case 1:
            operation = "Append";
            expected.refusal = refused_write;
            act = [&](Subject<T>& s) { s.Append(value); };
            apply = [&] { model.push_back(value); };
            break;
        case 2: {
            // Reaches two past either valid end. With n = 3 the draw is 0 to 10 and the position
            // -5 to 5, of which -3 to 3 are valid; n itself is valid and appends.
            const std::int64_t position = static_cast<std::int64_t>(random() % (2 * n + 5)) - n - 2;
            const bool valid = position >= -n && position <= n;
            operation = "Insert " + std::to_string(position);
            // The position is looked at before the mark.
            expected.refusal =
                valid ? refused_write : std::optional<std::string>("index out of range");
            // Captures by copy, because position ends with this case block and act runs after the
            // switch.
            act = [=](Subject<T>& s) { s.Insert(position, value); };
            apply = [&, position] {
                // A negative position counts from the end: -1 with n = 3 becomes 2, so the value
                // goes before the last element.
                model.insert(model.begin() + (position < 0 ? position + n : position), value);
            };
            break;
        }
        case 3: {
            // With n = 3 this gives -4 to 4, of which -3 to 2 are valid; unlike Insert, n is
            // refused. With n = 0 every position is refused.
            const std::int64_t position = static_cast<std::int64_t>(random() % (2 * n + 3)) - n - 1;
            const bool valid = position >= -n && position < n;
            operation = "Remove " + std::to_string(position);
            expected.refusal =
                valid ? refused_write : std::optional<std::string>("index out of range");
            act = [=](Subject<T>& s) { s.Remove(position); };
            apply = [&, position] {
                model.erase(model.begin() + (position < 0 ? position + n : position));
            };
            break;
        }
        case 4: {
            // With n = 4 this gives -1 to 5. Indices do not count from the end, so -1 is out of
            // range here.
            const std::int64_t index = static_cast<std::int64_t>(random() % (n + 3)) - 1;
            operation = "SetIndex " + std::to_string(index);
            expected.refusal = index_refusal(index >= 0 && index < n);
            act = [=](Subject<T>& s) { s.SetIndex(index, value); };
            apply = [&, index] { model[static_cast<std::size_t>(index)] = value; };
            break;
        }
        case 5: {
            const std::int64_t index = static_cast<std::int64_t>(random() % (n + 3)) - 1;
            const bool valid = index >= 0 && index < n;
            operation = "Index " + std::to_string(index);
            expected.refusal =
                valid ? std::nullopt : std::optional<std::string>("index out of range");
            act = [&, index, valid](Subject<T>& s) {
                const T read = s.Index(index);
                // A valid index is the condition for reading the model: should a storage fail to
                // refuse a bad one, the missing message is reported without the model being read
                // outside its bounds.
                if (valid) {
                    EXPECT_EQ(read, model[static_cast<std::size_t>(index)]) << s.Name();
                }
            };
            break;
        }
        case 6: {
            const std::int64_t size = static_cast<std::int64_t>(random() % (n + 6)) - 1;
            operation = "Resize " + std::to_string(size);
            // The mark comes before the sign: size -1 on a read-only array is refused as
            // read-only. Resizing to the present size is still refused as a write.
            expected.refusal = refused_write ? refused_write
                               : size < 0    ? std::optional<std::string>("negative array length")
                                             : std::nullopt;
            act = [=](Subject<T>& s) { s.Resize(size); };
            // Growth adds value-initialized elements, zeros for the numbers, and every storage
            // must do the same.
            apply = [&, size] { model.resize(static_cast<std::size_t>(size)); };
            break;
        }
        case 7:
            operation = "AppendSelf";
            // An empty array has nothing to write, so even a read-only one accepts this; Fill
            // follows the same rule.
            expected.refusal = n == 0 ? std::nullopt : refused_write;
            act = [](Subject<T>& s) { s.AppendSelf(); };
            apply = [&] {
                // std::vector::insert must not be given a range of the vector itself, hence the
                // copy.
                const std::vector<T> copy = model;
                model.insert(model.end(), copy.begin(), copy.end());
            };
            break;
        case 8:
            operation = "Fill";
            expected.refusal = n == 0 ? std::nullopt : refused_write;
            act = [&](Subject<T>& s) { s.Fill(value); };
            apply = [&] { std::fill(model.begin(), model.end(), value); };
            break;
        case 9:
            operation = "Reverse";
            // With fewer than two elements nothing moves, so the mark is not consulted. Sort has
            // the same limit.
            expected.refusal = n < 2 ? std::nullopt : refused_write;
            act = [](Subject<T>& s) { s.Reverse(); };
            apply = [&] { std::reverse(model.begin(), model.end()); };
            break;
        case 10:
            operation = "Sort";
            expected.refusal = n < 2 ? std::nullopt : refused_write;
            act = [](Subject<T>& s) { s.Sort(); };
            apply = [&] { std::sort(model.begin(), model.end(), Less{}); };
            break;
        case 11: {
            const auto from = static_cast<std::int64_t>(random() % (n + 3)) - 1;
            const auto upto = static_cast<std::int64_t>(random() % (n + 3)) - 1;
            operation = "Slice";
            // Negative bounds count from the end and are then clamped: with n = 5, -1 becomes 4
            // and 6 becomes 5. Crossed bounds give an empty slice, never a refusal.
            const std::int64_t begin = std::clamp<std::int64_t>(from < 0 ? from + n : from, 0, n);
            const std::int64_t end = std::clamp<std::int64_t>(upto < 0 ? upto + n : upto, 0, n);
            const std::vector<T> part =
                begin < end ? std::vector<T>(model.begin() + begin, model.begin() + end)
                            : std::vector<T>{};
            act = [=](Subject<T>& s) {
                EXPECT_EQ(ElementsOf(s.Slice(from, upto)), part) << s.Name();
            };
            break;
        }
        case 12: {
            operation = "Find";
            const auto found = std::find(model.begin(), model.end(), value);
            const std::int64_t at = found == model.end() ? -1 : found - model.begin();
            const auto count = std::count(model.begin(), model.end(), value);
            act = [=](Subject<T>& s) {
                EXPECT_EQ(s.Find(value), at) << s.Name();
                EXPECT_EQ(s.Count(value), count) << s.Name();
            };
            break;
        }
        default:
            operation = "MakeReadOnly";
            // One in fifty of these draws goes through, about one step in 700, so roughly half of
            // the 500-step runs stay writable to the end. The continue ends the step before any
            // subject is asked.
            if (random() % 50 != 0) {
                continue;
            }
            act = [](Subject<T>& s) { s.MakeReadOnly(); };
            apply = [&] { read_only = true; };
            break;
        }

        SCOPED_TRACE("step " + std::to_string(step) + ": " + operation);
        for (auto& subject : subjects) {
            const std::optional<std::string> refusal = AbortOf([&] { act(*subject); });
            // Comparing the optionals catches an unexpected abort, a missing refusal and a wrong
            // message alike.
            ASSERT_EQ(refusal, expected.refusal) << subject->Name();
        }
        // The model changes only after every subject has acted, since act may read it. After a
        // refusal it stays unchanged, so the comparison below also shows that a refused write left
        // nothing behind.
        if (!expected.refusal) {
            apply();
        }
        for (auto& subject : subjects) {
            ASSERT_EQ(ElementsOf(subject->Generic()), model) << subject->Name();
        }
    }
}

template <typename T>
void RunSeeds() {
    std::vector<std::uint32_t> seeds = {1, 7, 99, 2024, 65535};
    // One fresh seed per run looks beyond the fixed ones; add it to the list above to keep a
    // sequence that failed.
    seeds.push_back(std::random_device{}());
    for (const std::uint32_t seed : seeds) {
        Run<T>(seed, 500);
        // An ASSERT inside Run only returns from Run, so the failure has to be asked for here to
        // stop the remaining seeds.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
            return;
        }
    }
}

using ArrayModel = containers_test::EngineTest;

TEST_F(ArrayModel, Int32OverEveryStorage) {
    RunSeeds<std::int32_t>();
}
TEST_F(ArrayModel, Uint8OverEveryStorage) {
    RunSeeds<std::uint8_t>();
}
TEST_F(ArrayModel, Vector3OverEveryStorage) {
    RunSeeds<gd::Vector3>();
}

} // namespace
