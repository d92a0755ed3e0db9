// A small streaming JSON writer with the exact output format the game's files and messages use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gd::json {

// Appends JSON text to a caller-owned string. Compact output has no blanks at all; indented
// output puts each member on its own line, indented by `indent` per level, with ": " after keys.
// Strings escape '<', '>' and '&' (so the text can sit inside HTML), U+2028 and U+2029, and
// replace invalid UTF-8 with U+FFFD. Numbers use the shortest text that reads back exactly.
// A value that JSON cannot hold (NaN, infinity) marks the writer failed; ok() tells.
class Writer {
public:
    explicit Writer(std::string& out, std::string_view indent = {}) noexcept
        : out_(out), indent_(indent) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the next value inside an object.
    void Key(std::string_view key);

    void String(std::string_view text);
    void Integer(std::int64_t number);
    void Unsigned(std::uint64_t number);
    void Float32(float number);
    void Float64(double number);
    void Bool(bool value);
    void Null();

    // False once a value could not be written; the output is then not valid JSON.
    bool ok() const noexcept { return ok_; }
    void Fail() noexcept { ok_ = false; }

    // Forgets the nesting state (keeps the buffers' capacity) for writing a new document.
    void Reset() noexcept;

private:
    void BeforeValue();
    void NewLine();

    std::string& out_;
    std::string_view indent_;
    // One entry per open container: whether it holds a member yet.
    std::vector<bool> filled_;
    bool after_key_ = false;
    bool ok_ = true;
};

// Appends `text` as a quoted JSON string with the escapes described above.
void AppendQuoted(std::string& out, std::string_view text);
// Appends the shortest decimal text that reads back as exactly `number`, in the same notation
// rules for both widths: plain digits from 1e-6 up to 1e21, exponent form outside.
// Returns false (appending nothing) for NaN and infinities.
bool AppendFloat32(std::string& out, float number);
bool AppendFloat64(std::string& out, double number);

} // namespace gd::json
