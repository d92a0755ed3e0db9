// The dynamic value's accessors, text forms, equality and hashing.
#include "variant/any.h"

#include <charconv>

namespace gd {
namespace {

// Reads, prints, compares and hashes a value whose type is known only at run time. An accessor
// first asks Engine(): if there is an API, the call is forwarded to it with the local state;
// otherwise the value is read by its held type or through the descriptor behind its tag. A null
// tag is the empty value. Typed reads that find another type end in a failure message naming what
// is held and what was wanted. Printing goes through the descriptor's print function and the
// AppendValue overloads, which nest for composite records.
bool EqualText(const Any& a, const Any& b) {
    return a.TextView() == b.TextView();
}
std::size_t HashTextOf(const Any& value) {
    return detail::HashText(value.TextView());
}
void PrintText(const Any& value, std::string& out) {
    out += value.TextView();
}

bool EqualEngine(const Any& a, const Any& b) {
    // Compares identity, not content: the same API object and the same local state, without a call
    // to the engine.
    return a.Engine() == b.Engine() && a.Local() == b.Local();
}
std::size_t HashEngine(const Any& value) {
    // Mixes exactly the two parts that EqualEngine compares, so equal values hash alike.
    return detail::HashBytes(value.Local().data(), sizeof(State)) ^
           std::hash<const void*>{}(value.Engine());
}
void PrintEngine(const Any& value, std::string& out) {
    out += value.Engine()->String(value.Local());
}

void AppendFields(std::string& out, std::initializer_list<float> fields) {
    // Fields are parted by single spaces without commas: 1 and 2.5 give {1 2.5}.
    out += '{';
    bool first = true;
    for (const float field : fields) {
        if (!first) {
            out += ' ';
        }
        first = false;
        detail::AppendNumber(out, field);
    }
    out += '}';
}

void AppendFields(std::string& out, std::initializer_list<std::int32_t> fields) {
    out += '{';
    bool first = true;
    for (const std::int32_t field : fields) {
        if (!first) {
            out += ' ';
        }
        first = false;
        // The cast picks the signed 64-bit overload; a bare int32 would convert equally well to
        // the integer and the floating-point overloads.
        detail::AppendNumber(out, static_cast<std::int64_t>(field));
    }
    out += '}';
}

// Prints each part in its own form inside one outer pair of braces, so a rectangle reads {{0 0}
// {10 5}}. The first part is taken separately so that a space stands only between parts; the comma
// fold keeps them in argument order.
template <typename First, typename... Rest>
void AppendNested(std::string& out, const First& first, const Rest&... rest) {
    out += '{';
    detail::AppendValue(out, first);
    ((out += ' ', detail::AppendValue(out, rest)), ...);
    out += '}';
}

} // namespace

// The Nil type here is only a filler: for a value with an API, Type() asks the API before it looks
// at the descriptor.
const AnyDescriptor Any::kEngineDescriptor{
    "engine value", gd::Type::Nil, AnyForm::Engine, AnyKind::Other,
    &EqualEngine,   &HashEngine,   &PrintEngine,    {},
    nullptr};
// Shares its functions with the long-text descriptor below and differs in the form. As the two are
// still different tags, operator== needs its second route to compare a short text with a long one.
const AnyDescriptor Any::kShortTextDescriptor{
    "string",   gd::Type::String, AnyForm::ShortText, AnyKind::Text,
    &EqualText, &HashTextOf,      &PrintText,         {},
    nullptr};
const AnyDescriptor Any::kTextDescriptor{"string",   gd::Type::String, AnyForm::Text, AnyKind::Text,
                                         &EqualText, &HashTextOf,      &PrintText,    {},
                                         nullptr};

namespace detail {

std::size_t HashBytes(const void* data, std::size_t size) noexcept {
    // FNV-1a: stable across platforms, good enough for dictionary keys.
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // With size 0 nothing is read and the start value is returned, so the pointer does not matter
    // then.
    for (std::size_t index = 0; index < size; ++index) {
        // The exclusive-or must come before the multiplication; swapping them changes the hashes.
        hash ^= bytes[index];
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

std::size_t HashText(std::string_view text) noexcept {
    return HashBytes(text.data(), text.size());
}

std::size_t HashFloat(double value) noexcept {
    if (value == 0) {
        value = 0; // -0 and +0 compare equal, so they must hash alike
    }
    // Hashes the bytes of the double, so a float argument is widened first, and 0.5f and 0.5 hash
    // alike.
    return HashBytes(&value, sizeof(value));
}

std::size_t HashPacked(const Any& value) {
    // Depends on the data pointer and the local state, not on the elements: equal contents in two
    // separate buffers will generally hash differently.
    return std::hash<const void*>{}(AnyAccess::Data(value)) ^
           HashBytes(AnyAccess::Local(value).data(), sizeof(State));
}

void AppendNumber(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no test.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}
void AppendNumber(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}
void AppendNumber(std::string& out, float value) {
    char buffer[48];
    // Writes the shortest text that reads back as the same float. Passing 0.1f through the double
    // overload instead would print 0.10000000149011612 rather than 0.1.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}
void AppendNumber(std::string& out, double value) {
    char buffer[48];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void AppendValue(std::string& out, const gd::Vector2& v) {
    AppendFields(out, {v.X, v.Y});
}
void AppendValue(std::string& out, const gd::Vector2i& v) {
    AppendFields(out, {v.X, v.Y});
}
void AppendValue(std::string& out, const gd::Rect2& v) {
    AppendNested(out, v.Position, v.Size);
}
void AppendValue(std::string& out, const gd::Rect2i& v) {
    AppendNested(out, v.Position, v.Size);
}
void AppendValue(std::string& out, const gd::Vector3& v) {
    AppendFields(out, {v.X, v.Y, v.Z});
}
void AppendValue(std::string& out, const gd::Vector3i& v) {
    AppendFields(out, {v.X, v.Y, v.Z});
}
void AppendValue(std::string& out, const gd::Transform2D& v) {
    AppendNested(out, v.X, v.Y, v.Origin);
}
void AppendValue(std::string& out, const gd::Vector4& v) {
    AppendFields(out, {v.X, v.Y, v.Z, v.W});
}
void AppendValue(std::string& out, const gd::Vector4i& v) {
    AppendFields(out, {v.X, v.Y, v.Z, v.W});
}
void AppendValue(std::string& out, const gd::Plane& v) {
    out += '{';
    // The normal keeps its own braces and the distance follows it, as in {{0 1 0} 5}.
    AppendValue(out, v.Normal);
    out += ' ';
    AppendNumber(out, v.D);
    out += '}';
}
void AppendValue(std::string& out, const gd::Quaternion& v) {
    AppendFields(out, {v.I, v.J, v.K, v.X});
}
void AppendValue(std::string& out, const gd::AABB& v) {
    AppendNested(out, v.Position, v.Size);
}
void AppendValue(std::string& out, const gd::Basis& v) {
    AppendNested(out, v.X, v.Y, v.Z);
}
void AppendValue(std::string& out, const gd::Transform3D& v) {
    AppendNested(out, v.Basis, v.Origin);
}
void AppendValue(std::string& out, const gd::Projection& v) {
    AppendNested(out, v.X, v.Y, v.Z, v.W);
}
void AppendValue(std::string& out, const gd::Color& v) {
    AppendFields(out, {v.R, v.G, v.B, v.A});
}
void AppendValue(std::string& out, const Any& v) {
    // Goes through String(), so an empty value inside another prints as <nil> and an engine value
    // is converted by its API.
    out += v.String();
}

} // namespace detail

Any Any::FromLongText(std::string_view text) {
    // Makes an owned copy, so the caller's view need not outlive the value.
    return FromText(std::string(text));
}

Any Any::FromText(std::string&& text) {
    // A text of exactly the limit still counts as short; only longer ones get a heap block below.
    if (text.size() <= kShortTextLimit) {
        return FromText(std::string_view(text));
    }
    Any any;
    // The length must be taken before the next statement moves the text away.
    any.local_ = {text.size(), 0};
    // Leak makes the temporary Ref give up the block, which data_ keeps from here on.
    any.data_ = Ref<detail::TextBlock>::Make(std::move(text)).Leak();
    any.tag_ = &kTextDescriptor;
    return any;
}

std::string_view Any::HeldName() const noexcept {
    return tag_ ? tag_->name : "Nil";
}

void Any::Mismatch(std::string_view wanted) const {
    std::string message = "variant conversion: variant is ";
    message += HeldName();
    message += ", not ";
    message += wanted;
    Fail(message);
}

// Like Mismatch, but names the held side by its engine type instead of the descriptor's name.
void Any::MismatchByType(std::string_view wanted) const {
    std::string message = "variant conversion: variant is ";
    message += TypeName(Type());
    message += ", not ";
    message += wanted;
    Fail(message);
}

template <typename T>
T Any::Load(std::string_view wanted) const {
    if (std::optional<T> value = TryGet<T>()) {
        return *value;
    }
    // Must not return, since there is no value to give back after it.
    Mismatch(wanted);
}

bool Any::BoolSlow() const {
    if (const API* api = Engine()) {
        // An engine value is converted by the API; the strict type test below applies to library
        // values only.
        return api->Bool(local_);
    }
    return Load<bool>("bool");
}

std::int64_t Any::Int() const {
    if (const API* api = Engine()) {
        return api->Int(local_);
    }
    // Accepts each signed width and widens it with its sign, while unsigned, floating-point and
    // text values fail. Each case must name the type that belongs to its kind, because the
    // optional is dereferenced without a test.
    switch (Kind()) {
    case AnyKind::Int8:
        return *TryGet<std::int8_t>();
    case AnyKind::Int16:
        return *TryGet<std::int16_t>();
    case AnyKind::Int32:
        return *TryGet<std::int32_t>();
    case AnyKind::Int64:
        return *TryGet<std::int64_t>();
    default:
        MismatchByType("int");
    }
}

// Defines one accessor for each result type. An engine number is fetched at the API's full width
// and then cast, so an integer outside the range wraps: 300 read as uint8 gives 44. A library
// value gets no such conversion and must be readable as exactly the result type.
#define GD_ANY_ENGINE_INT(Name, Result, Getter, Wanted)                                            \
    Result Any::Name##Slow() const {                                                               \
        if (const API* api = Engine()) {                                                           \
            return static_cast<Result>(api->Getter(local_));                                       \
        }                                                                                          \
        return Load<Result>(Wanted);                                                               \
    }
GD_ANY_ENGINE_INT(Int8, std::int8_t, Int, "int8")
GD_ANY_ENGINE_INT(Int16, std::int16_t, Int, "int16")
GD_ANY_ENGINE_INT(Int32, std::int32_t, Int, "int32")
GD_ANY_ENGINE_INT(Int64, std::int64_t, Int, "int64")
GD_ANY_ENGINE_INT(Uint8, std::uint8_t, Int, "uint8")
GD_ANY_ENGINE_INT(Uint16, std::uint16_t, Int, "uint16")
GD_ANY_ENGINE_INT(Uint32, std::uint32_t, Int, "uint32")
GD_ANY_ENGINE_INT(Float32, float, Float, "float32")
GD_ANY_ENGINE_INT(Float64, double, Float, "float64")
#undef GD_ANY_ENGINE_INT

namespace {
// The 64-bit unsigned accessors also take the resource id, which is the same bits.
std::optional<std::uint64_t> Unsigned64(const Any& any) {
    // A plain unsigned value is tried first, then a resource id; an empty result leaves the caller
    // to report its own type name in the failure.
    if (auto value = any.TryGet<std::uint64_t>()) {
        return value;
    }
    if (auto id = any.TryGet<gd::RID::Any>()) {
        return static_cast<std::uint64_t>(*id);
    }
    return std::nullopt;
}
} // namespace

std::uint64_t Any::Uint() const {
    if (const API* api = Engine()) {
        // Engine values are read here through the API's RID call rather than its Int call.
        return static_cast<std::uint64_t>(api->RID(local_));
    }
    if (auto value = Unsigned64(*this)) {
        return *value;
    }
    Mismatch("uint");
}

std::uint64_t Any::Uint64() const {
    if (const API* api = Engine()) {
        return static_cast<std::uint64_t>(api->RID(local_));
    }
    if (auto value = Unsigned64(*this)) {
        return *value;
    }
    Mismatch("uint64");
}

std::uintptr_t Any::Uintptr() const {
    if (const API* api = Engine()) {
        return static_cast<std::uintptr_t>(api->RID(local_));
    }
    if (auto value = Unsigned64(*this)) {
        // Narrows to the pointer width of the platform, which drops the upper half on a 32-bit
        // target.
        return static_cast<std::uintptr_t>(*value);
    }
    Mismatch("uintptr");
}

std::uint64_t Any::RID() const {
    if (const API* api = Engine()) {
        return static_cast<std::uint64_t>(api->RID(local_));
    }
    if (auto value = Unsigned64(*this)) {
        return *value;
    }
    Mismatch("RID.Any");
}

std::complex<float> Any::Complex64() const {
    if (const API* api = Engine()) {
        // The engine side carries a complex number as a Vector2: X is the real part, Y the
        // imaginary part.
        const gd::Vector2 parts = api->Vector2(local_);
        return {parts.X, parts.Y};
    }
    return Load<std::complex<float>>("complex64");
}

std::complex<double> Any::Complex128() const {
    if (const API* api = Engine()) {
        // The parts arrive as 32-bit floats, so widening them to double adds no precision.
        const gd::Vector2 parts = api->Vector2(local_);
        return {parts.X, parts.Y};
    }
    return Load<std::complex<double>>("complex128");
}

std::string Any::String() const {
    if (const API* api = Engine()) {
        return api->String(local_);
    }
    // Must come before the print call below, which goes through the tag.
    if (!tag_) {
        return "<nil>";
    }
    // Text is copied directly, without quotes and without the detour through the print function.
    if (Kind() == AnyKind::Text) {
        return std::string(TextView());
    }
    std::string out;
    tag_->print(*this, out);
    return out;
}

// The record name serves three times: as the result type, as the API call and as the wanted type
// in the failure message. The function name is separate because some of these accessors carry a
// Slow suffix.
#define GD_ANY_RECORD_ACCESSOR(Record, Function)                                                   \
    gd::Record Any::Function() const {                                                             \
        if (const API* api = Engine()) {                                                           \
            return api->Record(local_);                                                            \
        }                                                                                          \
        return Load<gd::Record>(#Record);                                                          \
    }
GD_ANY_RECORD_ACCESSOR(Vector2, Vector2Slow)
GD_ANY_RECORD_ACCESSOR(Vector2i, Vector2iSlow)
GD_ANY_RECORD_ACCESSOR(Rect2, Rect2Slow)
GD_ANY_RECORD_ACCESSOR(Rect2i, Rect2iSlow)
GD_ANY_RECORD_ACCESSOR(Vector3, Vector3Slow)
GD_ANY_RECORD_ACCESSOR(Vector3i, Vector3iSlow)
GD_ANY_RECORD_ACCESSOR(Transform2D, Transform2D)
GD_ANY_RECORD_ACCESSOR(Vector4, Vector4Slow)
GD_ANY_RECORD_ACCESSOR(Vector4i, Vector4iSlow)
GD_ANY_RECORD_ACCESSOR(Plane, PlaneSlow)
GD_ANY_RECORD_ACCESSOR(Quaternion, Quaternion)
GD_ANY_RECORD_ACCESSOR(AABB, AABB)
GD_ANY_RECORD_ACCESSOR(Basis, Basis)
GD_ANY_RECORD_ACCESSOR(Transform3D, Transform3D)
GD_ANY_RECORD_ACCESSOR(Projection, Projection)
GD_ANY_RECORD_ACCESSOR(Color, ColorSlow)
#undef GD_ANY_RECORD_ACCESSOR

SharedBuffer<std::uint8_t> Any::Bytes() const {
    if (const API* api = Engine()) {
        return api->Bytes(local_);
    }
    // Descriptors are compared by address, so only a packed byte buffer passes; ReadPacked below
    // relies on this test.
    if (tag_ != &detail::kPackedDescriptor<std::uint8_t>) {
        MismatchByType("uint8");
    }
    return detail::AnyAccess::ReadPacked<std::uint8_t>(*this);
}

Any Any::Interface() const {
    if (const API* api = Engine()) {
        // An engine value becomes whatever value the API gives for it; a library value is returned
        // as a copy of itself.
        return api->Interface(local_);
    }
    return *this;
}

Any Any::Call(std::string_view method, std::span<const Any> arguments) const {
    if (const API* api = Engine()) {
        // The engine gets the arguments untouched, whereas a library method further down gets them
        // passed through Interface.
        return api->Call(local_, method, arguments);
    }
    if (tag_) {
        for (const AnyMethod& candidate : tag_->methods) {
            // The first method with this exact name wins; the arguments play no part in the
            // choice.
            if (candidate.name == method) {
                std::vector<Any> plain;
                plain.reserve(arguments.size());
                for (const Any& argument : arguments) {
                    // Turns engine arguments into their plain values, so the library method does
                    // not receive them in the caller's form.
                    plain.push_back(argument.Interface());
                }
                return candidate.call(*this, plain);
            }
        }
    }
    // Reached by an empty value as well as by an unknown name.
    Fail("method not found: " + std::string(method));
}

gd::Type Any::Type() const {
    if (const API* api = Engine()) {
        return api->Type(local_);
    }
    return tag_ ? tag_->type : gd::Type::Nil;
}

bool operator==(const Any& a, const Any& b) {
    if (a.tag_ == b.tag_) {
        // Two empty values are equal. For any other shared tag the descriptor's function compares
        // them, and may rely on both sides having the same form.
        return a.tag_ == nullptr || a.tag_->equal(a, b);
    }
    // Short and long text are two tags of one type, and a text value (library or engine text)
    // holds the same text as either.
    const auto is_text = [](const Any& value) {
        return value.Kind() == AnyKind::Text || value.Holds<gd::String::Unicode>();
    };
    // Different tags can match only as text: "hi" held as short text equals "hi" held as a Unicode
    // value, while other values of different tags stay unequal even if they print alike.
    return is_text(a) && is_text(b) && a.String() == b.String();
}

std::size_t Any::Hash() const {
    // An empty value hashes to 0. Short and long text use the same hash function over their
    // characters, so the storage form does not affect the result.
    return tag_ ? tag_->hash(*this) : 0;
}

} // namespace gd
