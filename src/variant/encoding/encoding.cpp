// Writing and reading the binary value encoding. Every count and length read from the data is
// checked against what remains before anything is allocated, and nesting is bounded.
#include "variant/encoding/encoding.h"

#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace gd::encoding {
namespace {

// Turns dynamic values into a tagged little-endian byte format and back, and measures encoded
// values without building them. An encoded value opens with a header word whose low byte is one of
// the codes below, followed by a payload that depends on the code. Writing goes from MarshalTo
// through Write to a Writer that appends to the caller's vector. Reading goes through Read, which
// calls itself for container elements, and Size follows the same layout, so a change to one must
// be made in the other. Fixed<T> holds the layout of fixed-size types, and ByFixedCode maps codes
// to those types for reading, sizing and zero values.
enum Code : std::uint32_t {
    kNothing = 0,
    kBool = 1,
    kInteger = 2,
    kFloat = 3,
    kText = 4,
    kVector2 = 5,
    kRect2 = 6,
    kVector3 = 7,
    kTransform2D = 8,
    kPlane = 9,
    kQuaternion = 10,
    kAABB = 11,
    kBasis = 12,
    kTransform3D = 13,
    kColor = 14,
    kNodePath = 15,
    kUnsigned64 = 16,
    kObject = 17,
    kDictionary = 18,
    kArray = 19,
    kPackedBytes = 20,
    kPackedInt32 = 21,
    kPackedInt64 = 22,
    kPackedFloat32 = 23,
    kPackedFloat64 = 24,
    kPackedStrings = 25,
    kPackedVector2 = 26,
    kPackedVector3 = 27,
    kPackedColor = 28,
};

// Header flag that selects the 64-bit form of an integer or float; it sits above the code's byte,
// so kInteger | kWide is 0x10002 and masking with 0xFF still gives 2.
constexpr std::uint32_t kWide = 1u << 16;
// Top bit of a node path's first payload word. When set, the remaining 31 bits count names, so
// 0x80000002 means two names; when clear, the word is a plain byte length. Container counts have
// the same bit masked off.
constexpr std::uint32_t kNodePathNames = 1u << 31;

using Bytes = std::span<const std::uint8_t>;

// Bytes needed to reach the next multiple of four. The outer remainder turns 4 into 0 for aligned
// lengths: 5 gives 3, while 8 gives (4 - 0) % 4 = 0.
std::size_t Padding(std::uint64_t length) noexcept {
    return (4 - length % 4) % 4;
}

// ---- layout --------------------------------------------------------------------------------

std::uint32_t LoadWord(const std::uint8_t* p) noexcept {
    // Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: 01
    // 02 00 00 gives 513. The casts come before the shifts because a byte would otherwise be
    // promoted to a signed int, which the shift by 24 could overflow. The caller must have checked
    // that four bytes are there.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t LoadLong(const std::uint8_t* p) noexcept {
    // The low word comes first, as Writer::Long puts it.
    return static_cast<std::uint64_t>(LoadWord(p)) | static_cast<std::uint64_t>(LoadWord(p + 4))
                                                         << 32;
}

// Fixed-size fields, each with the name the short-data message gives. A record lists its parts
// in their order in the encoding: writing and reading both walk that list, so the two cannot
// disagree.
template <typename T>
struct Fixed;

// Holds for types whose Fixed lists member pointers. It picks the generic Writer::Put; gd::Basis
// has no such list and so needs its own overload.
template <typename T>
concept Record = requires {
    Fixed<T>::parts;
};

// Fills a record member by member from its parts list. It does no bounds check: the caller must
// have made sure that Fixed<T>::size bytes are readable at p.
template <typename T>
T LoadParts(const std::uint8_t* p) noexcept {
    T value{};
    // The comma fold runs left to right, and each step moves p past the member just read. For a
    // Plane, Normal takes bytes 0 to 11 and D is then read at 12. A member that is itself a record
    // recurses through its own Fixed.
    std::apply(
        [&](auto... member) {
            ((value.*member = Fixed<std::remove_cvref_t<decltype(value.*member)>>::Load(p),
              p += Fixed<std::remove_cvref_t<decltype(value.*member)>>::size),
             ...);
        },
        Fixed<T>::parts);
    return value;
}

// Defines Fixed for a type with a hand-written Load. The body is variadic because commas inside
// its braces, as in the Basis entry, would otherwise split it into several macro arguments.
#define GD_FIXED(Type, Size, Name, ...)                                                            \
    template <>                                                                                    \
    struct Fixed<Type> {                                                                           \
        static constexpr std::size_t size = Size;                                                  \
        static constexpr std::string_view name = Name;                                             \
        static Type Load(const std::uint8_t* p) noexcept { __VA_ARGS__ }                           \
    };
// Defines Fixed for a type read through its parts. Size is given by hand and must equal the sum of
// the parts' sizes, since DecodeFixed checks only Size before LoadParts reads them all.
#define GD_RECORD(Type, Size, Name, ...)                                                           \
    template <>                                                                                    \
    struct Fixed<Type> {                                                                           \
        static constexpr std::size_t size = Size;                                                  \
        static constexpr std::string_view name = Name;                                             \
        static constexpr auto parts = std::tuple(__VA_ARGS__);                                     \
        static Type Load(const std::uint8_t* p) noexcept { return LoadParts<Type>(p); }            \
    };
// Order matters here: a specialization has to be declared before anything uses it, so scalars come
// first, then the vectors, then the records built from them, with Basis ahead of Transform3D.
GD_FIXED(std::uint32_t, 4, "uint32", return LoadWord(p);)
GD_FIXED(std::int32_t, 4, "int32", return static_cast<std::int32_t>(LoadWord(p));)
GD_FIXED(std::uint64_t, 8, "uint64", return LoadLong(p);)
GD_FIXED(std::int64_t, 8, "int64", return static_cast<std::int64_t>(LoadLong(p));)
GD_FIXED(float, 4, "float32", return std::bit_cast<float>(LoadWord(p));)
GD_FIXED(double, 8, "float64", return std::bit_cast<double>(LoadLong(p));)
GD_RECORD(gd::Vector2, 8, "Vector2", &gd::Vector2::X, &gd::Vector2::Y)
GD_RECORD(gd::Vector3, 12, "Vector3", &gd::Vector3::X, &gd::Vector3::Y, &gd::Vector3::Z)
GD_RECORD(gd::Color, 16, "Color", &gd::Color::R, &gd::Color::G, &gd::Color::B, &gd::Color::A)
GD_RECORD(gd::Rect2, 16, "Rect2", &gd::Rect2::Position, &gd::Rect2::Size)
GD_RECORD(gd::Transform2D, 24, "Transform2D", &gd::Transform2D::X, &gd::Transform2D::Y,
          &gd::Transform2D::Origin)
GD_RECORD(gd::Plane, 16, "Plane", &gd::Plane::Normal, &gd::Plane::D)
GD_RECORD(gd::Quaternion, 16, "Quaternion", &gd::Quaternion::I, &gd::Quaternion::J,
          &gd::Quaternion::K, &gd::Quaternion::X)
GD_RECORD(gd::AABB, 24, "AABB", &gd::AABB::Position, &gd::AABB::Size)
// A basis goes as its rows: the first component of each of its three vectors, then the second,
// then the third, the engine's order.
GD_FIXED(gd::Basis, 36, "Basis",
         return gd::Basis::Transposed({Fixed<gd::Vector3>::Load(p),
                                       Fixed<gd::Vector3>::Load(p + 12),
                                       Fixed<gd::Vector3>::Load(p + 24)});)
GD_RECORD(gd::Transform3D, 48, "Transform3D", &gd::Transform3D::Basis, &gd::Transform3D::Origin)
#undef GD_RECORD
#undef GD_FIXED

// ---- writing -------------------------------------------------------------------------------

class Writer {
public:
    // Keeps a reference to the caller's vector, which must outlive the writer. Bytes are only
    // added at its end, so what it held before stays in place and a failed write can be undone by
    // cutting it back to its old size.
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    // Splits the value by shifts, low byte first, so the output is the same on a host of either
    // byte order and LoadWord reads it back.
    void Word(std::uint32_t value) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        Raw(bytes, 4);
    }
    void Long(std::uint64_t value) {
        Word(static_cast<std::uint32_t>(value));
        Word(static_cast<std::uint32_t>(value >> 32));
    }
    // Writes the bit pattern rather than converting the number, so negative zero and the payload
    // of a NaN are kept.
    void Float(float value) { Word(std::bit_cast<std::uint32_t>(value)); }
    void Double(double value) { Long(std::bit_cast<std::uint64_t>(value)); }
    // Appends bytes as they lie in memory, so the caller answers for their order. The source must
    // not lie inside the output vector, because the resize may move that storage before the copy.
    void Raw(const void* data, std::size_t size) {
        if (size == 0) {
            return; // an empty list may have no storage at all
        }
        // Remembered as an index, not a pointer, since the resize may reallocate; data() is asked
        // for again afterwards.
        const std::size_t at = out_.size();
        out_.resize(at + size);
        std::memcpy(out_.data() + at, data, size);
    }
    void Pad(std::uint64_t length) { out_.insert(out_.end(), Padding(length), 0); }
    // The length word counts the text's bytes without the padding. "hello" becomes the word 5,
    // five bytes and three zeros, 12 bytes in all. The cast would cut a longer size, so callers
    // check FitsWord first.
    void Text(std::string_view text) {
        Word(static_cast<std::uint32_t>(text.size()));
        Raw(text.data(), text.size());
        Pad(text.size());
    }
    // One overload per fixed-size type, in the layout the reader's Fixed<T>::Load takes back.
    void Put(std::int32_t value) { Word(static_cast<std::uint32_t>(value)); }
    void Put(std::int64_t value) { Long(static_cast<std::uint64_t>(value)); }
    void Put(std::uint64_t value) { Long(value); }
    void Put(float value) { Float(value); }
    void Put(double value) { Double(value); }
    template <Record T>
    void Put(const T& value) {
        // Walks the same parts list as LoadParts, in the same order. Overload resolution handles
        // each member: a Transform3D sends its Basis to the overload below and its Origin back
        // through here.
        std::apply([&](auto... member) { (Put(value.*member), ...); }, Fixed<T>::parts);
    }
    // A basis as its rows, as Fixed<gd::Basis> reads it back.
    void Put(const gd::Basis& b) {
        // Transposing turns the stored vectors into rows. With X = (1,2,3), Y = (4,5,6) and Z =
        // (7,8,9), the output is 1,4,7,2,5,8,3,6,9; the reader transposes again to get the vectors
        // back.
        const gd::Basis rows = gd::Basis::Transposed(b);
        Put(rows.X);
        Put(rows.Y);
        Put(rows.Z);
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Texts longer than a length word can say cannot be written.
bool FitsWord(std::size_t size) noexcept {
    // 4294967295 is the largest size accepted. Writers call this before they narrow a size to a
    // length or count word, where a larger one would silently lose its high bits.
    return size <= 0xFFFFFFFFu;
}

Result<void> Unsupported(const Any& value) {
    return Error("unsupported type " + std::string(value.HeldName()));
}

// Writes a list of fixed-size elements as code, element count and elements. E must be the type
// that ByFixedCode gives for the same code. No padding follows, since the element sizes used here
// are 4, 8, 12 or 16 bytes.
template <typename E>
Result<void> WritePacked(Writer& writer, const Any& value, std::uint32_t code) {
    const SharedBuffer<E> list = value.Packed<E>();
    if (!FitsWord(list.size())) {
        return Error("unsupported type " + std::string(value.HeldName()) + " of that length");
    }
    writer.Word(code);
    writer.Word(static_cast<std::uint32_t>(list.size()));
    // The bulk copy relies on E having the same size and member order in memory as in Fixed<E>. An
    // element type with gaps or another order would have to go through the loop instead.
    if constexpr (std::endian::native == std::endian::little) {
        // The elements' own bytes are the little-endian layout already.
        writer.Raw(list.data(), list.size() * sizeof(E));
    } else {
        for (const E& element : list) {
            writer.Put(element);
        }
    }
    return {};
}

// Writes the code, with kWide already included where it applies, and then the value. T decides how
// many bytes go out, so it must match what ByFixedCode yields for that code and flag, or a reader
// would lose its place.
template <typename T>
Result<void> WriteFixed(Writer& writer, std::uint32_t code, const T& value) {
    writer.Word(code);
    writer.Put(value);
    return {};
}

// Chooses the encoding from the kind of the held value; MarshalTo has already replaced an
// engine-form value by its Interface() result. The codes for nothing, objects, dictionaries and
// arrays are accepted by Read but not produced here: a value that matches no case and is no boxed
// node path ends in Unsupported.
Result<void> Write(Writer& writer, const Any& value) {
    switch (value.Kind()) {
    case AnyKind::Bool:
        writer.Word(kBool);
        writer.Word(value.Bool() ? 1 : 0);
        return {};
    case AnyKind::Int8:
    case AnyKind::Int16:
    case AnyKind::Int32:
        // The three narrower signed kinds share the 32-bit form, which holds them without loss.
        // The original width is not recorded, so an Int8 reads back as a 32-bit integer.
        return WriteFixed(writer, kInteger, static_cast<std::int32_t>(value.Int()));
    case AnyKind::Uint8:
        return WriteFixed(writer, kInteger, std::int32_t{value.Uint8()});
    case AnyKind::Uint16:
        return WriteFixed(writer, kInteger, std::int32_t{value.Uint16()});
    case AnyKind::Int64:
        return WriteFixed(writer, kInteger | kWide, value.Int64());
    case AnyKind::Uint32:
        // A 32-bit unsigned value may not fit the signed 32-bit form, where 4294967295 would read
        // back as -1, so it takes the wide form and comes back as a signed 64-bit integer.
        return WriteFixed(writer, kInteger | kWide, std::int64_t{value.Uint32()});
    case AnyKind::Uint64:
        // Has a code of its own because values above the signed 64-bit maximum would turn negative
        // under kInteger. The code alone implies eight bytes, so kWide is not set.
        return WriteFixed(writer, kUnsigned64, value.Uint64());
    case AnyKind::Float32:
        return WriteFixed(writer, kFloat, value.Float32());
    case AnyKind::Float64:
        return WriteFixed(writer, kFloat | kWide, value.Float64());
    case AnyKind::Text: {
        const std::string_view text = value.TextView();
        if (!FitsWord(text.size())) {
            return Error("unsupported type string of that length");
        }
        writer.Word(kText);
        writer.Text(text);
        return {};
    }
    case AnyKind::Vector2:
        return WriteFixed(writer, kVector2, value.Vector2());
    case AnyKind::Rect2:
        return WriteFixed(writer, kRect2, value.Rect2());
    case AnyKind::Vector3:
        return WriteFixed(writer, kVector3, value.Vector3());
    case AnyKind::Transform2D:
        return WriteFixed(writer, kTransform2D, value.Transform2D());
    case AnyKind::Plane:
        return WriteFixed(writer, kPlane, value.Plane());
    case AnyKind::Quaternion:
        return WriteFixed(writer, kQuaternion, value.Quaternion());
    case AnyKind::AABB:
        return WriteFixed(writer, kAABB, value.AABB());
    case AnyKind::Basis:
        return WriteFixed(writer, kBasis, value.Basis());
    case AnyKind::Transform3D:
        return WriteFixed(writer, kTransform3D, value.Transform3D());
    case AnyKind::Color:
        return WriteFixed(writer, kColor, value.Color());
    // Bytes do not go through WritePacked: their count need not be a multiple of four, so padding
    // has to follow to keep the next value aligned.
    case AnyKind::PackedBytes: {
        const SharedBuffer<std::uint8_t> bytes = value.Bytes();
        if (!FitsWord(bytes.size())) {
            return Error("unsupported type []uint8 of that length");
        }
        writer.Word(kPackedBytes);
        writer.Word(static_cast<std::uint32_t>(bytes.size()));
        writer.Raw(bytes.data(), bytes.size());
        writer.Pad(bytes.size());
        return {};
    }
    case AnyKind::PackedInt32:
        return WritePacked<std::int32_t>(writer, value, kPackedInt32);
    case AnyKind::PackedInt64:
        return WritePacked<std::int64_t>(writer, value, kPackedInt64);
    case AnyKind::PackedFloat32:
        return WritePacked<float>(writer, value, kPackedFloat32);
    case AnyKind::PackedFloat64:
        return WritePacked<double>(writer, value, kPackedFloat64);
    case AnyKind::PackedStrings: {
        const SharedBuffer<std::string> texts = value.Packed<std::string>();
        if (!FitsWord(texts.size())) {
            return Error("unsupported type []string of that length");
        }
        // All lengths are checked before the first word goes out, so the casts in Text cannot cut
        // any of them.
        for (const std::string& text : texts) {
            if (!FitsWord(text.size())) {
                return Error("unsupported type string of that length");
            }
        }
        writer.Word(kPackedStrings);
        writer.Word(static_cast<std::uint32_t>(texts.size()));
        for (const std::string& text : texts) {
            writer.Text(text);
        }
        return {};
    }
    case AnyKind::PackedVector2:
        return WritePacked<gd::Vector2>(writer, value, kPackedVector2);
    case AnyKind::PackedVector3:
        return WritePacked<gd::Vector3>(writer, value, kPackedVector3);
    case AnyKind::PackedColor:
        return WritePacked<gd::Color>(writer, value, kPackedColor);
    default:
        break;
    }
    // A node path of any text type the library has reports its variant type and prints its text.
    if (value.Form() == AnyForm::Boxed && value.Type() == gd::Type::NodePath) {
        const std::string text = value.String();
        // Besides fitting the word, the length must leave its top bit clear, or the reader would
        // take the text for the form made of names. That limits a path to 2147483647 bytes.
        if (!FitsWord(text.size()) || (text.size() & kNodePathNames) != 0) {
            return Error("unsupported type NodePath of that length");
        }
        writer.Word(kNodePath);
        writer.Word(static_cast<std::uint32_t>(text.size()));
        // Unlike other text, a plain node path gets no padding. ReadNodePath and Size count it the
        // same way, so adding padding here alone would shift whatever follows.
        writer.Raw(text.data(), text.size());
        return {};
    }
    return Unsupported(value);
}

// ---- reading -------------------------------------------------------------------------------

Bytes After(Bytes data, std::uint64_t offset) noexcept {
    // An offset at or past the end gives an empty span, so the next DecodeFixed reports short
    // data, where subspan with such an offset could be undefined. The comparison is made in 64
    // bits, before the cast that could shorten the offset.
    return offset >= data.size() ? Bytes() : data.subspan(static_cast<std::size_t>(offset));
}

// The bounds check that Fixed<T>::Load itself lacks. Bytes beyond the value are ignored, so
// callers may pass everything that remains.
template <typename T>
Result<T> DecodeFixed(Bytes data) {
    if (data.size() < Fixed<T>::size) {
        return Error("decode: data too short for type " + std::string(Fixed<T>::name));
    }
    return Fixed<T>::Load(data.data());
}

// The codes whose payload is one fixed-size value, and those of lists of fixed-size elements:
// reading, sizing and the zero value all go from a code to its element type through here.
template <typename Out, typename Scalar, typename List, typename Otherwise>
Out ByFixedCode(std::uint32_t code, bool wide, Scalar scalar, List list, Otherwise otherwise) {
    // The callbacks receive an empty std::type_identity and recover the type from it, so no value
    // has to exist. `wide` matters for integers and floats alone. Codes with a layout of their
    // own, such as text or dictionaries, also end in `otherwise`, so callers that support them
    // must handle them first.
    switch (code) {
    case kInteger:
        return wide ? scalar(std::type_identity<std::int64_t>{})
                    : scalar(std::type_identity<std::int32_t>{});
    case kFloat:
        return wide ? scalar(std::type_identity<double>{}) : scalar(std::type_identity<float>{});
    case kVector2:
        return scalar(std::type_identity<gd::Vector2>{});
    case kRect2:
        return scalar(std::type_identity<gd::Rect2>{});
    case kVector3:
        return scalar(std::type_identity<gd::Vector3>{});
    case kTransform2D:
        return scalar(std::type_identity<gd::Transform2D>{});
    case kPlane:
        return scalar(std::type_identity<gd::Plane>{});
    case kQuaternion:
        return scalar(std::type_identity<gd::Quaternion>{});
    case kAABB:
        return scalar(std::type_identity<gd::AABB>{});
    case kBasis:
        return scalar(std::type_identity<gd::Basis>{});
    case kTransform3D:
        return scalar(std::type_identity<gd::Transform3D>{});
    case kColor:
        return scalar(std::type_identity<gd::Color>{});
    case kUnsigned64:
        return scalar(std::type_identity<std::uint64_t>{});
    case kPackedInt32:
        return list(std::type_identity<std::int32_t>{});
    case kPackedInt64:
        return list(std::type_identity<std::int64_t>{});
    case kPackedFloat32:
        return list(std::type_identity<float>{});
    case kPackedFloat64:
        return list(std::type_identity<double>{});
    case kPackedVector2:
        return list(std::type_identity<gd::Vector2>{});
    case kPackedVector3:
        return list(std::type_identity<gd::Vector3>{});
    case kPackedColor:
        return list(std::type_identity<gd::Color>{});
    default:
        return otherwise();
    }
}

// A decoded text with its byte count, padding excluded. The separate length stays usable for
// stepping on after the text has been moved out.
struct TextRead {
    std::string text;
    std::uint32_t length;
};

// A length word and that many bytes; the padding after them is the caller's to step over.
Result<TextRead> DecodeString(Bytes data) {
    const std::uint32_t n = GD_TRY(DecodeFixed<std::uint32_t>(data));
    // The subtraction cannot wrap, because reading the length proved that four bytes are present.
    // Adding 4 to n instead could wrap for a length near the 32-bit limit. Missing padding is not
    // an error here.
    if (data.size() - 4 < n) {
        return Error("decodeString: data too short for string of length " + std::to_string(n));
    }
    return TextRead{std::string(reinterpret_cast<const char*>(data.data()) + 4, n), n};
}

// Reads a count word and that many elements; `data` starts just after the header.
template <typename E>
Result<Decoded> DecodePacked(Bytes data) {
    if (data.size() < 4) {
        return Error("decodePacked: data too short for length");
    }
    const std::uint64_t count = LoadWord(data.data());
    // Checked before the list is allocated: the count comes from the data.
    if ((data.size() - 4) / Fixed<E>::size < count) {
        return Error("decodePacked: data too short for packed array of type " +
                     std::string(Fixed<E>::name));
    }
    std::vector<E> elements;
    elements.reserve(static_cast<std::size_t>(count));
    const std::uint8_t* cursor = data.data() + 4;
    for (std::uint64_t index = 0; index < count; ++index, cursor += Fixed<E>::size) {
        // Loading element by element works for any alignment of the input and any host byte order.
        elements.push_back(Fixed<E>::Load(cursor));
    }
    // The 8 stands for the header, which Read has already stepped over, and the count word. Sizes
    // in Decoded include the header throughout, so a container can add them up directly.
    return Decoded{Any::New(std::move(elements)),
                   8 + static_cast<std::size_t>(count) * Fixed<E>::size};
}

// The shared error of Read and Size, whose recursion would otherwise be as deep as the data asks
// for.
Error TooDeep() {
    return Error("decode: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
}

// Reads one value and the number of bytes it took. `depth` counts the enclosing containers.
Result<Decoded> Read(Bytes data, int depth);

// Reads a value whose payload is one T. The 4 in the size is the header in front of the payload.
template <typename T>
Result<Decoded> ReadFixed(Bytes payload) {
    return Decoded{Any::New(GD_TRY(DecodeFixed<T>(payload))), 4 + Fixed<T>::size};
}

// A node path reads back as the library's node-path text, the type the engine's paths convert
// to, whatever text type wrote it.
Any NodePathValue(const std::string& text) {
    return Any::New(gd::Path::ToNode(gd::String::New(text)));
}

Result<Decoded> ReadNodePath(Bytes payload) {
    const std::uint32_t word = GD_TRY(DecodeFixed<std::uint32_t>(payload));
    if ((word & kNodePathNames) == 0) {
        // The word just examined is the text's length, so DecodeString starts again at the
        // beginning of the payload. The size has no padding term, matching how Write stores a
        // plain path.
        const TextRead text = GD_TRY(DecodeString(payload));
        const std::size_t size = 8 + text.length;
        return Decoded{NodePathValue(text.text), size};
    }
    // The form of names: a count, a flags word (bit 0: absolute), then each name in string
    // layout; the path joins them with "/".
    const std::uint32_t names = word & ~kNodePathNames;
    const std::uint32_t flags = GD_TRY(DecodeFixed<std::uint32_t>(After(payload, 4)));
    std::string path = (flags & 1) != 0 ? "/" : "";
    // Starts after the count and flags words. No storage is reserved from the count, and each turn
    // needs at least a length word, so a huge count fails as soon as the data runs out.
    std::uint64_t offset = 8;
    for (std::uint32_t index = 0; index < names; ++index) {
        const TextRead name = GD_TRY(DecodeString(After(payload, offset)));
        // The separator goes between names only. Names "a" and "b" give "a/b", or "/a/b" when the
        // absolute flag has already supplied the leading slash.
        if (index > 0) {
            path += '/';
        }
        path += name.text;
        offset += 4 + name.length + Padding(name.length);
    }
    // `offset` is relative to the payload, so the header's 4 bytes are added. For names "a" and
    // "bc" it goes 8, 16, 24, and the size is 28.
    return Decoded{NodePathValue(path), static_cast<std::size_t>(4 + offset)};
}

// Reads a count and then that many complete values, each with its own header. Any failing element
// fails the whole array. The count's top bit is dropped without affecting the result.
Result<Decoded> ReadArray(Bytes payload, int depth) {
    const std::uint32_t count = GD_TRY(DecodeFixed<std::uint32_t>(payload)) & ~kNodePathNames;
    List elements;
    // Every element takes at least a header word, so the data bounds the reservation.
    elements.reserve(std::min<std::size_t>(count, (payload.size() - 4) / 4));
    std::uint64_t offset = 4;
    for (std::uint32_t index = 0; index < count; ++index) {
        // The element's own size leads to the next one. For two booleans the offset goes 4, 12,
        // 20, and the array reports 24 with its header.
        Decoded element = GD_TRY(Read(After(payload, offset), depth + 1));
        offset += element.size;
        elements.push_back(std::move(element.value));
    }
    return Decoded{Any::New(std::move(elements)), static_cast<std::size_t>(4 + offset)};
}

// Reads key and value pairs in order. `index_of` maps each key to its position in `entries`, so
// entries keep the order of first appearance and a repeated key is found without a scan.
Result<Decoded> ReadDictionary(Bytes payload, int depth) {
    const std::uint32_t count = GD_TRY(DecodeFixed<std::uint32_t>(payload)) & ~kNodePathNames;
    Map map;
    std::unordered_map<Any, std::size_t> index_of;
    // A pair takes at least two header words, 8 bytes, so the data limits the reservation even
    // when the count is far larger.
    const std::size_t bound = std::min<std::size_t>(count, (payload.size() - 4) / 8);
    map.entries.reserve(bound);
    index_of.reserve(bound);
    std::uint64_t offset = 4;
    for (std::uint32_t pair = 0; pair < count; ++pair) {
        Decoded key = GD_TRY(Read(After(payload, offset), depth + 1));
        offset += key.size;
        // Refused before the key reaches the hash map, and before the value that belongs to it is
        // read.
        if (IsContainer(key.value.Type())) {
            return Error("decode: a " + std::string(TypeName(key.value.Type())) +
                         " cannot be a dictionary key");
        }
        Decoded value = GD_TRY(Read(After(payload, offset), depth + 1));
        offset += value.size;
        // The map gets a copy of the key, since the original is moved into `entries` just below.
        // The current entry count is the position the new pair will take.
        auto [where, inserted] = index_of.try_emplace(key.value, map.entries.size());
        if (inserted) {
            map.entries.emplace_back(std::move(key.value), std::move(value.value));
        } else {
            // A repeated key replaces the value but keeps its first position: a:1, b:2, a:3 gives
            // a:3, b:2.
            map.entries[where->second].second = std::move(value.value);
        }
    }
    return Decoded{Any::New(std::move(map)), static_cast<std::size_t>(4 + offset)};
}

Result<Decoded> ReadStrings(Bytes payload) {
    const std::uint32_t count = GD_TRY(DecodeFixed<std::uint32_t>(payload));
    std::vector<std::string> texts;
    // Each string needs at least its length word, so the reservation cannot exceed a quarter of
    // the remaining bytes.
    texts.reserve(std::min<std::size_t>(count, (payload.size() - 4) / 4));
    std::uint64_t offset = 4;
    for (std::uint32_t index = 0; index < count; ++index) {
        TextRead text = GD_TRY(DecodeString(After(payload, offset)));
        offset += 4 + text.length + Padding(text.length);
        texts.push_back(std::move(text.text));
    }
    return Decoded{Any::New(std::move(texts)), static_cast<std::size_t>(4 + offset)};
}

// Handles bytes apart from DecodePacked because their size includes padding. Only the bytes
// themselves must be present: the padding is counted but not checked, so a reported size may pass
// the end of the data by up to three.
Result<Decoded> ReadBytes(Bytes payload) {
    if (payload.size() < 4) {
        return Error("decodePacked: data too short for length");
    }
    const std::uint32_t count = LoadWord(payload.data());
    if (payload.size() - 4 < count) {
        return Error("decodePacked: data too short for packed array of type uint8");
    }
    // A copy: the decoded list must not point into the caller's buffer.
    auto bytes = SharedBuffer<std::uint8_t>::Make(payload.subspan(4, count));
    return Decoded{Any::New(std::move(bytes)), 8 + count + Padding(count)};
}

// Reads one value from its header on, dispatching codes with special layouts itself and leaving
// the rest to ByFixedCode. The outermost value has depth 0, and one at exactly kMaxDepth is still
// accepted. Bytes after the value are left for the caller.
Result<Decoded> Read(Bytes data, int depth) {
    if (depth > kMaxDepth) {
        return TooDeep();
    }
    const std::uint32_t header = GD_TRY(DecodeFixed<std::uint32_t>(data));
    // Only the low byte and bit 16 of the header are used; its other bits are ignored.
    const std::uint32_t code = header & 0xFF;
    const bool wide = (header & kWide) != 0;
    const Bytes payload = After(data, 4);
    switch (code) {
    case kNothing:
    case kObject:
        // An object yields the same default Any as nothing does, and just the header is counted as
        // consumed.
        return Decoded{Any(), 4};
    case kBool: {
        const std::uint32_t word = GD_TRY(DecodeFixed<std::uint32_t>(payload));
        // Any non-zero word counts as true, though Write produces only 0 or 1.
        return Decoded{Any::New(word != 0), 8};
    }
    case kText: {
        TextRead text = GD_TRY(DecodeString(payload));
        const std::size_t size = 8 + text.length + Padding(text.length);
        return Decoded{Any::New(std::move(text.text)), size};
    }
    case kNodePath:
        return ReadNodePath(payload);
    case kDictionary:
        return ReadDictionary(payload, depth);
    case kArray:
        return ReadArray(payload, depth);
    case kPackedBytes:
        return ReadBytes(payload);
    case kPackedStrings:
        return ReadStrings(payload);
    default:
        return ByFixedCode<Result<Decoded>>(
            code, wide, [&]<typename T>(std::type_identity<T>) { return ReadFixed<T>(payload); },
            [&]<typename E>(std::type_identity<E>) { return DecodePacked<E>(payload); },
            [&]() -> Result<Decoded> {
                return Error("unsupported variant type " + std::to_string(code));
            });
    }
}

// ---- sizing --------------------------------------------------------------------------------

Result<std::uint64_t> Size(Bytes data, int depth);

// The sizes of `count` encoded values one after another, from `offset` on.
Result<std::uint64_t> SizeOfSequence(Bytes data, std::uint64_t offset, std::uint64_t count,
                                     int depth) {
    // Works on payload-relative offsets. Each value is at least a header long, so the loop stops
    // with an error once the data ends, however large the count is.
    for (std::uint64_t index = 0; index < count; ++index) {
        if (offset >= data.size()) {
            // The next header is missing; reading it gives the short-data error.
            return Error("decode: data too short for type uint32");
        }
        offset += GD_TRY(Size(After(data, offset), depth + 1));
    }
    return offset;
}

// Adds up lengths by the same rules as Read but builds no values. It checks less: the bytes of a
// final text, list or fixed-size value need not be present, and dictionary keys are not tested for
// being containers. A size is therefore no proof that Read will succeed.
Result<std::uint64_t> Size(Bytes data, int depth) {
    if (depth > kMaxDepth) {
        return TooDeep();
    }
    const std::uint32_t header = GD_TRY(DecodeFixed<std::uint32_t>(data));
    const std::uint32_t code = header & 0xFF;
    const bool wide = (header & kWide) != 0;
    const Bytes payload = After(data, 4);
    switch (code) {
    case kNothing:
    case kObject:
        return std::uint64_t{4};
    case kBool:
        return std::uint64_t{8};
    case kText:
    case kPackedBytes: {
        const std::uint32_t length = GD_TRY(DecodeFixed<std::uint32_t>(payload));
        // Widened to 64 bits before adding, so a length close to the 32-bit limit gives its true
        // size instead of wrapping.
        return 8 + std::uint64_t{length} + Padding(length);
    }
    case kNodePath: {
        const std::uint32_t length = GD_TRY(DecodeFixed<std::uint32_t>(payload));
        if ((length & kNodePathNames) == 0) {
            return 8 + std::uint64_t{length};
        }
        // Steps over the names as ReadNodePath does, starting after the count and flags words, but
        // looks only at their lengths.
        std::uint64_t offset = 8;
        for (std::uint32_t index = 0; index < (length & ~kNodePathNames); ++index) {
            const std::uint32_t name = GD_TRY(DecodeFixed<std::uint32_t>(After(payload, offset)));
            offset += 4 + std::uint64_t{name} + Padding(name);
        }
        return 4 + offset;
    }
    case kDictionary:
    case kArray: {
        const std::uint32_t count = GD_TRY(DecodeFixed<std::uint32_t>(payload));
        // The top bit of a container's count is a flag, as the reader takes it.
        const std::uint64_t values =
            std::uint64_t{count & ~kNodePathNames} * (code == kDictionary ? 2 : 1);
        // SizeOfSequence returns an offset that already includes the count word, so only the
        // header is added: an empty container gives 4 + 4 = 8.
        return 4 + GD_TRY(SizeOfSequence(payload, 4, values, depth));
    }
    case kPackedStrings: {
        const std::uint32_t count = GD_TRY(DecodeFixed<std::uint32_t>(payload));
        std::uint64_t offset = 4;
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::uint32_t length = GD_TRY(DecodeFixed<std::uint32_t>(After(payload, offset)));
            offset += 4 + std::uint64_t{length} + Padding(length);
        }
        return 4 + offset;
    }
    default:
        // A fixed-size value's size does not depend on the data; a list's is its count's.
        return ByFixedCode<Result<std::uint64_t>>(
            code, wide,
            []<typename T>(std::type_identity<T>) -> Result<std::uint64_t> {
                return std::uint64_t{4 + Fixed<T>::size};
            },
            [&]<typename E>(std::type_identity<E>) -> Result<std::uint64_t> {
                // Header and count word, plus the elements: three Vector3 give 8 + 12 * 3 = 44.
                return 8 + Fixed<E>::size * GD_TRY(DecodeFixed<std::uint32_t>(payload));
            },
            [&]() -> Result<std::uint64_t> {
                return Error("unknown type " + std::to_string(code));
            });
    }
}

} // namespace

// Appends the encoding to `out` and leaves its earlier contents alone, so several values can be
// written one after another into the same vector.
Result<void> MarshalTo(const Any& value, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    Writer writer(out);
    Result<void> written =
        Write(writer, value.Form() == AnyForm::Engine ? value.Interface() : value);
    // Part of a value may have been written before the failure; cutting back to `start` means the
    // caller sees either a whole value or no change in content.
    if (!written) {
        out.resize(start);
    }
    return written;
}

Result<std::vector<std::uint8_t>> Marshal(const Any& value) {
    std::vector<std::uint8_t> out;
    GD_TRY(MarshalTo(value, out));
    return out;
}

// Gives the value together with the bytes it took, so a caller can step on to the next one.
// Trailing data is not an error.
Result<Decoded> Decode(std::span<const std::uint8_t> data) {
    return Read(data, 0);
}

Result<Any> UnmarshalAny(std::span<const std::uint8_t> data) {
    return GD_TRY(Read(data, 0)).value;
}

Result<std::uint64_t> UnmarshalSize(std::span<const std::uint8_t> data) {
    return Size(data, 0);
}

Any DecodeValue(std::span<const std::uint8_t> data) {
    Result<Decoded> decoded = Read(data, 0);
    if (decoded) {
        return std::move(decoded.value().value);
    }
    // LoadWord does no bounds check, so data too short for a header has to be answered before it.
    if (data.size() < 4) {
        return Any();
    }
    const std::uint32_t header = LoadWord(data.data());
    const bool wide = (header & kWide) != 0;
    // Text is not among the codes ByFixedCode knows and would come back as a default Any, so it is
    // answered first. Booleans, node paths, containers, packed bytes and packed strings do take
    // that default.
    if ((header & 0xFF) == kText) {
        return Any::New("");
    }
    return ByFixedCode<Any>(
        header & 0xFF, wide, []<typename T>(std::type_identity<T>) { return Any::New(T{}); },
        []<typename E>(std::type_identity<E>) { return Any::New(std::vector<E>{}); },
        [] { return Any(); });
}

} // namespace gd::encoding
