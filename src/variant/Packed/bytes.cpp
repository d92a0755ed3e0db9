// Byte orders, typed reads and writes, hexadecimal text and conversions of packed bytes.
#include "variant/Packed/bytes.h"

#include "variant/Packed/compression.h"
#include "variant/encoding/encoding.h"

#include <array>
#include <bit>
#include <string>

namespace gd::Packed {

namespace {

// One byte order; the two differ only in which end of the word the first byte holds.
template <bool BigEndianOrder>
class Order final : public ByteOrder {
public:
    // The six overrides only fix a width and a type; `Put` and `Get` do the work on a 64-bit word.
    // None of them checks bounds, so the caller must supply a buffer of at least 2, 4 or 8 bytes.
    void PutUint16(std::uint8_t* out, std::uint16_t value) const noexcept override {
        Put(out, value, 2);
    }
    void PutUint32(std::uint8_t* out, std::uint32_t value) const noexcept override {
        Put(out, value, 4);
    }
    void PutUint64(std::uint8_t* out, std::uint64_t value) const noexcept override {
        Put(out, value, 8);
    }
    std::uint16_t Uint16(const std::uint8_t* in) const noexcept override {
        return static_cast<std::uint16_t>(Get(in, 2));
    }
    std::uint32_t Uint32(const std::uint8_t* in) const noexcept override {
        return static_cast<std::uint32_t>(Get(in, 4));
    }
    std::uint64_t Uint64(const std::uint8_t* in) const noexcept override { return Get(in, 8); }

private:
    // The shift that places byte i of a word of the given width.
    static int Shift(int i, int width) noexcept { return 8 * (BigEndianOrder ? width - 1 - i : i); }

    // Writes from the first address upwards and lets the shift choose the byte. For 0x1234 at
    // width 2, little-endian shifts by 0 then 8 and stores 34 12; big-endian shifts by 8 then 0
    // and stores 12 34. The cast drops the bits above the chosen byte.
    static void Put(std::uint8_t* out, std::uint64_t value, int width) noexcept {
        for (int i = 0; i < width; ++i) {
            out[i] = static_cast<std::uint8_t>(value >> Shift(i, width));
        }
    }
    static std::uint64_t Get(const std::uint8_t* in, int width) noexcept {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            // The byte is widened to 64 bits before the shift. Left as it is, it would promote to
            // int, and the shifts of up to 56 bits for an 8-byte word would be undefined.
            value |= std::uint64_t{in[i]} << Shift(i, width);
        }
        return value;
    }
};

// `Bytes` keeps a bare pointer to its order, so both orders are objects of static lifetime. They
// hold no data, which lets any number of arrays share them.
const Order<false> kLittle;
const Order<true> kBig;

// A word of 16, 32 or 64 bits and its bytes in `order`, through the order's accessor of that
// width, so the buffer and the accessor always agree.
template <typename Unsigned>
using WordBytes = std::array<std::uint8_t, sizeof(Unsigned)>;

template <typename Unsigned>
WordBytes<Unsigned> ToBytes(const ByteOrder& order, Unsigned value) noexcept {
    WordBytes<Unsigned> raw{};
    if constexpr (sizeof(Unsigned) == 2) {
        order.PutUint16(raw.data(), value);
    } else if constexpr (sizeof(Unsigned) == 4) {
        order.PutUint32(raw.data(), value);
    } else {
        // Any other width stops the build here. Single bytes have no order, so `DecodeUint8` and
        // `EncodeUint8` bypass these helpers.
        static_assert(sizeof(Unsigned) == 8);
        order.PutUint64(raw.data(), value);
    }
    return raw;
}

// `Unsigned` appears in the parameters only through its size, which the compiler cannot deduce
// from, so callers must name the type, as in `FromBytes<std::uint16_t>`.
template <typename Unsigned>
Unsigned FromBytes(const ByteOrder& order, const WordBytes<Unsigned>& raw) noexcept {
    if constexpr (sizeof(Unsigned) == 2) {
        return order.Uint16(raw.data());
    } else if constexpr (sizeof(Unsigned) == 4) {
        return order.Uint32(raw.data());
    } else {
        static_assert(sizeof(Unsigned) == 8);
        return order.Uint64(raw.data());
    }
}

} // namespace

const ByteOrder& LittleEndian() noexcept {
    return kLittle;
}
const ByteOrder& BigEndian() noexcept {
    return kBig;
}

Bytes BytesFrom(std::vector<std::uint8_t> bytes) {
    return Bytes(New<std::uint8_t>(std::move(bytes)));
}

// Takes the plain list once and appends two digits per byte: 0x3c gives 3 from the shift and 12
// from the mask, hence "3c". An empty array gives empty text.
String::Unicode Bytes::ToHex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    const gd::Array::List<std::uint8_t> list = Plain();
    std::string text;
    text.reserve(list.size() * 2);
    for (const std::uint8_t byte : list) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return String::FromOwned(std::move(text));
}

bool Bytes::InRange(std::uint64_t offset, std::uint64_t width) const {
    const auto length = static_cast<std::uint64_t>(Len());
    // Written as a subtraction so that a huge offset cannot wrap around into range.
    return offset <= length && length - offset >= width;
}

// All or nothing: the whole range is checked first, so on false `out` has not been touched.
bool Bytes::Read(std::uint64_t offset, std::uint8_t* out, std::uint64_t width) const {
    if (!InRange(offset, width)) {
        return false;
    }
    for (std::uint64_t i = 0; i < width; ++i) {
        // The range check keeps `offset + i` below `Len`, which is a signed 64-bit count, so the
        // cast cannot turn negative.
        out[i] = Index(static_cast<std::int64_t>(offset + i));
    }
    return true;
}

// Checks the whole range before the first byte, so a value that fits only in part leaves no
// half-written word. The array is not grown, and the caller gets no sign that the write was
// dropped.
void Bytes::Write(std::uint64_t offset, const std::uint8_t* in, std::uint64_t width) {
    if (!InRange(offset, width)) {
        return;
    }
    for (std::uint64_t i = 0; i < width; ++i) {
        SetIndex(static_cast<std::int64_t>(offset + i), in[i]);
    }
}

std::uint8_t Bytes::DecodeUint8(std::uint64_t offset) const {
    std::uint8_t byte = 0;
    return Read(offset, &byte, 1) ? byte : 0;
}
// The signed reads reuse the unsigned read of the same width and reinterpret its bits as two's
// complement: a stored 0xff reads as 255, then becomes -1.
std::int8_t Bytes::DecodeInt8(std::uint64_t offset) const {
    return static_cast<std::int8_t>(DecodeUint8(offset));
}
std::uint16_t Bytes::DecodeUint16(std::uint64_t offset) const {
    // Left uninitialised because `Read` fills it before `FromBytes` looks at it; when `Read`
    // fails, the conditional skips `FromBytes` and yields 0. `ByteOrder()` here calls the member
    // function and does not construct the class of that name.
    WordBytes<std::uint16_t> raw;
    return Read(offset, raw.data(), raw.size()) ? FromBytes<std::uint16_t>(ByteOrder(), raw) : 0;
}
std::int16_t Bytes::DecodeInt16(std::uint64_t offset) const {
    return static_cast<std::int16_t>(DecodeUint16(offset));
}
std::uint32_t Bytes::DecodeUint32(std::uint64_t offset) const {
    WordBytes<std::uint32_t> raw;
    return Read(offset, raw.data(), raw.size()) ? FromBytes<std::uint32_t>(ByteOrder(), raw) : 0;
}
std::int32_t Bytes::DecodeInt32(std::uint64_t offset) const {
    return static_cast<std::int32_t>(DecodeUint32(offset));
}
std::uint64_t Bytes::DecodeUint64(std::uint64_t offset) const {
    WordBytes<std::uint64_t> raw;
    return Read(offset, raw.data(), raw.size()) ? FromBytes<std::uint64_t>(ByteOrder(), raw) : 0;
}
std::int64_t Bytes::DecodeInt64(std::uint64_t offset) const {
    return static_cast<std::int64_t>(DecodeUint64(offset));
}
// Takes the integer's bits as the float's bits, with no numeric conversion: 0x3f800000 gives 1.0.
// The 0 of an out-of-range read becomes 0.0.
float Bytes::DecodeFloat32(std::uint64_t offset) const {
    return std::bit_cast<float>(DecodeUint32(offset));
}
double Bytes::DecodeFloat64(std::uint64_t offset) const {
    return std::bit_cast<double>(DecodeUint64(offset));
}

void Bytes::EncodeUint8(std::uint64_t offset, std::uint8_t value) {
    Write(offset, &value, 1);
}
void Bytes::EncodeInt8(std::uint64_t offset, std::int8_t value) {
    EncodeUint8(offset, static_cast<std::uint8_t>(value));
}
// Lays the value out in a local buffer first and hands it over in one `Write`, so the range check
// covers both bytes together. The wider encoders work the same way.
void Bytes::EncodeUint16(std::uint64_t offset, std::uint16_t value) {
    const WordBytes<std::uint16_t> raw = ToBytes(ByteOrder(), value);
    Write(offset, raw.data(), raw.size());
}
void Bytes::EncodeInt16(std::uint64_t offset, std::int16_t value) {
    EncodeUint16(offset, static_cast<std::uint16_t>(value));
}
void Bytes::EncodeUint32(std::uint64_t offset, std::uint32_t value) {
    const WordBytes<std::uint32_t> raw = ToBytes(ByteOrder(), value);
    Write(offset, raw.data(), raw.size());
}
void Bytes::EncodeInt32(std::uint64_t offset, std::int32_t value) {
    EncodeUint32(offset, static_cast<std::uint32_t>(value));
}
void Bytes::EncodeUint64(std::uint64_t offset, std::uint64_t value) {
    const WordBytes<std::uint64_t> raw = ToBytes(ByteOrder(), value);
    Write(offset, raw.data(), raw.size());
}
void Bytes::EncodeInt64(std::uint64_t offset, std::int64_t value) {
    EncodeUint64(offset, static_cast<std::uint64_t>(value));
}
// Stores the exact bit pattern, so negative zero, for one, keeps its sign when `DecodeFloat32`
// reads it back in the same byte order.
void Bytes::EncodeFloat32(std::uint64_t offset, float value) {
    EncodeUint32(offset, std::bit_cast<std::uint32_t>(value));
}
void Bytes::EncodeFloat64(std::uint64_t offset, double value) {
    EncodeUint64(offset, std::bit_cast<std::uint64_t>(value));
}

// Both results go to the caller because `tail` points into the buffer held by `list`: the list
// must stay alive and unchanged in size for as long as the span is used.
bool Bytes::Tail(std::uint64_t offset, gd::Array::List<std::uint8_t>& list,
                 std::span<const std::uint8_t>& tail) const {
    list = Plain();
    // An offset equal to the size passes and gives an empty tail. A larger one must be stopped
    // here, since `subspan` requires an offset within the span.
    if (offset > list.size()) {
        return false;
    }
    tail = std::span<const std::uint8_t>(list.data(), list.size()).subspan(offset);
    return true;
}

// A null result can mean an offset past the end or bytes that do not decode; `HasVariantAt`
// reports such failures apart.
gd::Any Bytes::Decode(std::uint64_t offset) const {
    gd::Array::List<std::uint8_t> list;
    std::span<const std::uint8_t> tail;
    if (!Tail(offset, list, tail)) {
        return {};
    }
    Result<gd::Any> value = encoding::UnmarshalAny(tail);
    return value ? std::move(value).value() : gd::Any{};
}

std::uint64_t Bytes::DecodeSize(std::uint64_t offset) const {
    gd::Array::List<std::uint8_t> list;
    std::span<const std::uint8_t> tail;
    if (!Tail(offset, list, tail)) {
        return 0;
    }
    const Result<std::uint64_t> size = encoding::UnmarshalSize(tail);
    return size ? size.value() : 0;
}

// Marshals the complete value before touching the array, so the encoded length is known when
// `Write` checks the range. The array must already have room from `offset` on.
void Bytes::Encode(std::uint64_t offset, const gd::Any& value) {
    const Result<std::vector<std::uint8_t>> encoded = encoding::Marshal(value);
    if (!encoded) {
        return;
    }
    Write(offset, encoded.value().data(), encoded.value().size());
}

bool Bytes::HasVariantAt(std::int64_t offset) const {
    gd::Array::List<std::uint8_t> list;
    std::span<const std::uint8_t> tail;
    // A negative offset is refused before the cast, which would otherwise turn -1 into the largest
    // unsigned value.
    if (offset < 0 || !Tail(static_cast<std::uint64_t>(offset), list, tail)) {
        return false;
    }
    // Runs a full decode and keeps only whether it succeeded, so a call costs about as much as
    // `Decode`.
    return static_cast<bool>(encoding::UnmarshalAny(tail));
}

namespace {

// One element from its bytes, each 4- or 8-byte field in `order`.
template <typename T>
T DecodeElement(const std::uint8_t* raw, const ByteOrder& order) {
    // Reads the float that starts at byte `at`, so a vector's fields lie 4 bytes apart: a
    // `Vector3` uses offsets 0, 4 and 8.
    const auto f32 = [&](int at) { return std::bit_cast<float>(order.Uint32(raw + at)); };
    if constexpr (std::same_as<T, float>) {
        return f32(0);
    } else if constexpr (std::same_as<T, double>) {
        return std::bit_cast<double>(order.Uint64(raw));
    } else if constexpr (std::same_as<T, std::int32_t>) {
        return static_cast<std::int32_t>(order.Uint32(raw));
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return static_cast<std::int64_t>(order.Uint64(raw));
    } else if constexpr (std::same_as<T, Vector2>) {
        return Vector2{f32(0), f32(4)};
    } else if constexpr (std::same_as<T, Vector3>) {
        return Vector3{f32(0), f32(4), f32(8)};
    } else if constexpr (std::same_as<T, Vector4>) {
        return Vector4{f32(0), f32(4), f32(8), f32(12)};
    } else {
        // This last branch takes whatever type matched none above, which among the types `Convert`
        // is used with leaves `Color`. A new element type needs its own branch before it.
        return Color{f32(0), f32(4), f32(8), f32(12)};
    }
}

} // namespace

template <typename T>
Array<T> Bytes::Convert() const {
    constexpr std::int64_t size = ElementSize<T>;
    const std::int64_t length = Len();
    // Ten bytes as 4-byte floats leave a remainder of 2, so nothing is converted, not even the two
    // whole floats. An empty array passes this test and ends as a result resized to 0.
    if (length % size != 0) {
        return {};
    }
    Array<T> result;
    // Sized up front so that each `SetIndex` below finds its element in place.
    result.Resize(length / size);
    // Room for the largest elements, `Vector4` and `Color`, of four 4-byte floats each. A larger
    // element type would overrun it.
    std::uint8_t raw[16];
    for (std::int64_t i = 0; i + size <= length; i += size) {
        for (std::int64_t k = 0; k < size; ++k) {
            raw[k] = Index(i + k);
        }
        // `i` counts bytes, so it is divided back into an element index: 24 bytes of `Vector3`
        // visit i = 0 and 12, filling elements 0 and 1.
        result.SetIndex(i / size, DecodeElement<T>(raw, ByteOrder()));
    }
    return result;
}

// The body of `Convert` is in this source file, so these eight members are what instantiate it for
// other files.
Array<float> Bytes::ToFloat32s() const {
    return Convert<float>();
}
Array<double> Bytes::ToFloat64s() const {
    return Convert<double>();
}
Array<std::int32_t> Bytes::ToInt32s() const {
    return Convert<std::int32_t>();
}
Array<std::int64_t> Bytes::ToInt64s() const {
    return Convert<std::int64_t>();
}
Array<Vector2> Bytes::ToVector2s() const {
    return Convert<Vector2>();
}
Array<Vector3> Bytes::ToVector3s() const {
    return Convert<Vector3>();
}
Array<Vector4> Bytes::ToVector4s() const {
    return Convert<Vector4>();
}
Array<Color> Bytes::ToColors() const {
    return Convert<Color>();
}

// `AsContains` selects the overload for plain byte arrays, so this does not call itself. The order
// passed on is the resolved one: a source with none set yields a result explicitly marked
// little-endian, which reads the same.
Bytes Compress(const Bytes& source, CompressionMode mode) {
    return Bytes(Array<std::uint8_t>(Compress(source.AsContains(), mode)), &source.ByteOrder());
}

// An error from the inner call is returned through `GD_TRY` before any result array is built.
Result<Bytes> DecompressSize(const Bytes& source, std::int64_t buffer_size, CompressionMode mode) {
    gd::Array::Contains<std::uint8_t> bytes =
        GD_TRY(DecompressSize(source.AsContains(), buffer_size, mode));
    return Bytes(Array<std::uint8_t>(std::move(bytes)), &source.ByteOrder());
}

Result<Bytes> DecompressUpto(const Bytes& source, std::int64_t max_output_size,
                             CompressionMode mode) {
    return DecompressSize(source, max_output_size, mode);
}

} // namespace gd::Packed
