// Pointer calls of engine methods by class, name and hash, with the String and byte-array values
// the file and directory methods take and give.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gd::classdb::FileAccess::calls {

// One method bind, looked up at construction; null when the engine lacks it.
class Method {
public:
    Method(std::string_view class_name, std::string_view method, std::int64_t hash);
    bool Ready() const noexcept { return bind_ != nullptr; }

    // Each call on a missing bind does nothing and gives the zero value.
    void Call(void* object, std::span<const void* const> arguments, void* result) const;
    std::int64_t Integer(void* object) const;
    std::int64_t IntegerOf(void* object, std::int64_t argument) const;
    std::int64_t IntegerOfText(void* object, std::string_view argument) const;
    bool BoolOfText(void* object, std::string_view argument) const;
    std::string Text(void* object) const;
    void Plain(void* object) const;
    // Gives the object the call returns, owning one reference; null when it gives none.
    void* ObjectOf(void* object, std::span<const void* const> arguments) const;

private:
    const void* bind_;
};

// Engine values made for one call and destroyed after it.
class EngineString {
public:
    explicit EngineString(std::string_view text);
    ~EngineString();
    EngineString(const EngineString&) = delete;
    EngineString& operator=(const EngineString&) = delete;
    const void* get() const noexcept { return &raw_; }

private:
    std::uint64_t raw_ = 0;
};

class EngineBytes {
public:
    explicit EngineBytes(std::span<const std::uint8_t> bytes);
    ~EngineBytes();
    EngineBytes(const EngineBytes&) = delete;
    EngineBytes& operator=(const EngineBytes&) = delete;
    const void* get() const noexcept { return raw_; }

private:
    alignas(8) std::uint64_t raw_[2] = {0, 0};
};

// The bytes of a call that returns a PackedByteArray.
std::vector<std::uint8_t> BytesOf(const Method& method, void* object, std::int64_t argument);

// Releases one reference the library holds; null does nothing.
void Release(void* object);

} // namespace gd::classdb::FileAccess::calls
