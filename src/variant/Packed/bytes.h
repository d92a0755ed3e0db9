// Packed bytes (Bytes): a byte array with a byte order for typed reads, writes and conversions.
#pragma once

#include "variant/Packed/Packed.h"
#include "variant/String/String.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace gd::Packed {

// Turns unsigned 16-, 32- and 64-bit integers into 2, 4 or 8 bytes and back.
class ByteOrder {
public:
    virtual void PutUint16(std::uint8_t* out, std::uint16_t value) const noexcept = 0;
    virtual void PutUint32(std::uint8_t* out, std::uint32_t value) const noexcept = 0;
    virtual void PutUint64(std::uint8_t* out, std::uint64_t value) const noexcept = 0;
    virtual std::uint16_t Uint16(const std::uint8_t* in) const noexcept = 0;
    virtual std::uint32_t Uint32(const std::uint8_t* in) const noexcept = 0;
    virtual std::uint64_t Uint64(const std::uint8_t* in) const noexcept = 0;

protected:
    ~ByteOrder() = default;
};

const ByteOrder& LittleEndian() noexcept;
const ByteOrder& BigEndian() noexcept;

class Bytes {
public:
    using Generic = gd::Array::Contains<std::uint8_t>;

    Bytes() = default;
    explicit Bytes(Array<std::uint8_t> array, const ByteOrder* order = nullptr)
        : array_(std::move(array)), order_(order) {}

    const Array<std::uint8_t>& AsArray() const noexcept { return array_; }
    const Generic& AsContains() const noexcept { return array_.AsContains(); }
    bool HasStorage() const noexcept { return array_.HasStorage(); }

    // Little-endian when none is set.
    const Packed::ByteOrder& ByteOrder() const noexcept {
        return order_ ? *order_ : LittleEndian();
    }
    // Changes this value's order only; copies made earlier keep theirs.
    void SetByteOrder(const Packed::ByteOrder& order) noexcept { order_ = &order; }

    std::uint8_t Index(std::int64_t index) const { return array_.Index(index); }
    void SetIndex(std::int64_t index, std::uint8_t value) { array_.SetIndex(index, value); }
    std::int64_t Len() const { return array_.Len(); }
    bool IsEmpty() const { return array_.IsEmpty(); }
    gd::Array::Sequence<std::uint8_t> Iter() const { return array_.Iter(); }
    template <typename Consumer>
    void Values(Consumer&& consumer) const {
        array_.Values(std::forward<Consumer>(consumer));
    }
    void Append(std::uint8_t value) { array_.Append(value); }
    void AppendArray(const Bytes& other) { array_.AppendArray(other.array_); }
    void Insert(std::int64_t index, std::uint8_t value) { array_.Insert(index, value); }
    void Resize(std::int64_t size) { array_.Resize(size); }
    void Clear() const { array_.Clear(); }
    std::int64_t Count(std::uint8_t value) const { return array_.Count(value); }
    void Fill(std::uint8_t value) const { array_.Fill(value); }
    std::int64_t Find(std::uint8_t value) const { return array_.Find(value); }
    std::int64_t FindLast(std::uint8_t value) const { return array_.FindLast(value); }
    bool Has(std::uint8_t value) const { return array_.Has(value); }
    void Reverse() const { array_.Reverse(); }
    void RemoveAt(std::int64_t index) const { array_.RemoveAt(index); }
    bool Erase(std::uint8_t value) { return array_.Erase(value); }
    bool IsReadOnly() const { return array_.IsReadOnly(); }
    void MakeReadOnly() { array_.MakeReadOnly(); }

    // New byte arrays in the source's byte order.
    Bytes Duplicate() const { return Bytes(array_.Duplicate(), order_); }
    Bytes Slice(std::int64_t begin, std::int64_t end) const {
        return Bytes(array_.Slice(begin, end), order_);
    }

    void Sort() const { gd::Array::Sort(array_.AsContains()); }
    std::int64_t BinarySearch(std::uint8_t value, bool before) const {
        return gd::Array::BinarySearch(array_.AsContains(), value, before);
    }

    // The bytes as a plain list: a writable local store's own buffer, shared; else a copy.
    // (Named Plain: a member cannot share the class's name.)
    gd::Array::List<std::uint8_t> Plain() const { return array_.AsContains().Slice(); }

    // Two lower-case hexadecimal digits per byte, high half first.
    String::Unicode ToHex() const;

    // Typed reads give 0 and writes change nothing unless offset + width is at most Len.
    std::int8_t DecodeInt8(std::uint64_t offset) const;
    std::uint8_t DecodeUint8(std::uint64_t offset) const;
    std::int16_t DecodeInt16(std::uint64_t offset) const;
    std::uint16_t DecodeUint16(std::uint64_t offset) const;
    std::int32_t DecodeInt32(std::uint64_t offset) const;
    std::uint32_t DecodeUint32(std::uint64_t offset) const;
    std::int64_t DecodeInt64(std::uint64_t offset) const;
    std::uint64_t DecodeUint64(std::uint64_t offset) const;
    float DecodeFloat32(std::uint64_t offset) const;
    double DecodeFloat64(std::uint64_t offset) const;

    void EncodeInt8(std::uint64_t offset, std::int8_t value);
    void EncodeUint8(std::uint64_t offset, std::uint8_t value);
    void EncodeInt16(std::uint64_t offset, std::int16_t value);
    void EncodeUint16(std::uint64_t offset, std::uint16_t value);
    void EncodeInt32(std::uint64_t offset, std::int32_t value);
    void EncodeUint32(std::uint64_t offset, std::uint32_t value);
    void EncodeInt64(std::uint64_t offset, std::int64_t value);
    void EncodeUint64(std::uint64_t offset, std::uint64_t value);
    void EncodeFloat32(std::uint64_t offset, float value);
    void EncodeFloat64(std::uint64_t offset, double value);

    // The engine's binary variant encoding at a byte offset. Failures are quiet: a null value,
    // 0 or false, and an encoding that does not fit (or cannot be made) writes nothing.
    gd::Any Decode(std::uint64_t offset) const;
    std::uint64_t DecodeSize(std::uint64_t offset) const;
    void Encode(std::uint64_t offset, const gd::Any& value);
    bool HasVariantAt(std::int64_t offset) const;

    // New local packed arrays decoded in this byte order; a length that is not a multiple of the
    // element size gives an empty array without storage.
    Array<float> ToFloat32s() const;
    Array<double> ToFloat64s() const;
    Array<std::int32_t> ToInt32s() const;
    Array<std::int64_t> ToInt64s() const;
    Array<Vector2> ToVector2s() const;
    Array<Vector3> ToVector3s() const;
    Array<Vector4> ToVector4s() const;
    Array<Color> ToColors() const;

private:
    // Whether `width` bytes from `offset` lie inside the array, without overflowing.
    bool InRange(std::uint64_t offset, std::uint64_t width) const;
    // Copies `width` bytes from `offset` into `out`; false when out of range.
    bool Read(std::uint64_t offset, std::uint8_t* out, std::uint64_t width) const;
    void Write(std::uint64_t offset, const std::uint8_t* in, std::uint64_t width);
    template <typename T>
    Array<T> Convert() const;
    // The bytes from `offset` to the end (shared while local); false when offset is past it.
    bool Tail(std::uint64_t offset, gd::Array::List<std::uint8_t>& list,
              std::span<const std::uint8_t>& tail) const;

    Array<std::uint8_t> array_;
    const Packed::ByteOrder* order_ = nullptr;
};

// A byte array whose new local store takes `bytes` itself; no byte order set.
Bytes BytesFrom(std::vector<std::uint8_t> bytes);

template <Element T>
Bytes Array<T>::Bytes() const {
    constexpr std::int64_t size = ElementSize<T>;
    const std::int64_t length = Len();
    if (length == 0) {
        return {};
    }
    // A local store on a little-endian host already holds the bytes in memory order.
    if constexpr (std::endian::native == std::endian::little && sizeof(T) == size) {
        if (const auto* local = proxy()->Contiguous()) {
            const auto* from = reinterpret_cast<const std::uint8_t*>(local->Elements());
            return BytesFrom(std::vector<std::uint8_t>(from, from + length * size));
        }
    }
    Packed::Bytes result;
    result.Resize(length * size);
    std::uint8_t raw[16];
    for (std::int64_t i = 0; i < length; ++i) {
        detail::AppendLittleEndian(Index(i), raw);
        for (std::int64_t k = 0; k < size; ++k) {
            result.SetIndex(i * size + k, raw[k]);
        }
    }
    return result;
}

} // namespace gd::Packed

// Byte arrays held in a dynamic value (as elements of an untyped array, say): boxed, sharing their
// storage, a PackedByteArray to the engine, and equal when they are the same storage.
template <>
struct gd::AnyTraits<gd::Packed::Bytes> {
    static constexpr std::string_view name = "Packed.Bytes";
    static constexpr gd::Type type = gd::Type::PackedByteArray;
    static bool Equal(const gd::Packed::Bytes& a, const gd::Packed::Bytes& b) noexcept {
        return a.AsContains().proxy() == b.AsContains().proxy() &&
               a.AsContains().state() == b.AsContains().state();
    }
    static std::size_t Hash(const gd::Packed::Bytes& value) noexcept {
        return std::hash<const void*>{}(value.AsContains().proxy().get());
    }
    static void Print(const gd::Packed::Bytes& value, std::string& out) {
        gd::detail::AppendValue(out, value.Plain());
    }
};
