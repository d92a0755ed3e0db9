// Library text (UTF-8 bytes in library memory) and the text operations that are not templates.
#include "variant/String/String.h"

#include "internal/strings/proxy.h"
#include "variant/String/constant_data.h"

#include <typeinfo>

namespace gd::String {
namespace {

// The length lives in `state.first` and there is no terminator to rely on, since a slice may end
// in the middle of its owner's bytes. The view owns nothing: it is good only while the text's
// `keep`, or the constant data behind it, lives.
std::string_view Bytes(const Text& text) noexcept {
    return {static_cast<const char*>(text.data), static_cast<std::size_t>(text.state.first)};
}

void CheckLength(std::size_t length) {
    if (length > MaximumLength) {
        Fail("string too long");
    }
}

using detail::kConstantBytes;

// Copies no bytes. `keep` must own the memory that `bytes` points into; a null `keep` is only
// right for empty text or for bytes that outlive every text made from them. The length is not
// checked here, so callers bringing in new bytes run CheckLength first.
Text MakeLibrary(const char* bytes, std::size_t length, std::shared_ptr<const void> keep,
                 std::uint64_t mark = 0) {
    Text text;
    text.api = &LibraryText();
    text.data = bytes;
    text.state.first = length;
    text.state.second = mark;
    text.keep = std::move(keep);
    return text;
}

Text OwnLibrary(std::string&& bytes) {
    CheckLength(bytes.size());
    // The string moves into its shared owner before the pointer is taken: a short string may hold
    // its bytes inside the object, so a pointer taken before the move could dangle.
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    const char* start = owner->data();
    const std::size_t length = owner->size();
    return MakeLibrary(start, length, std::move(owner));
}

void CheckSameKind(const Text& other) {
    if (other.api != &LibraryText()) {
        Fail("failed type check: library text joined or compared with another kind of text");
    }
}

// Holds no data of its own; bytes, length and owner all travel in the Text, so one instance serves
// all library text. Slices and decoded rests share the bytes of `self`, while the appends build a
// new string.
class ByteString final : public API {
public:
    Text AppendOther(const Text& self, const Text& other) const override {
        CheckSameKind(other);
        const std::string_view left = Bytes(self);
        const std::string_view right = Bytes(other);
        // Two empty texts give the zero Text, with no implementation set, rather than an allocated
        // empty string.
        if (left.empty() && right.empty()) {
            return Text{};
        }
        std::string joined;
        joined.reserve(left.size() + right.size());
        joined.append(left).append(right);
        return OwnLibrary(std::move(joined));
    }

    Text AppendRune(const Text& self, Rune rune) const override {
        std::string joined(Bytes(self));
        AppendUtf8(joined, rune);
        return OwnLibrary(std::move(joined));
    }

    Text AppendString(const Text& self, std::string_view text) const override {
        std::string joined;
        joined.reserve(Bytes(self).size() + text.size());
        joined.append(Bytes(self)).append(text);
        return OwnLibrary(std::move(joined));
    }

    int CompareOther(const Text& self, const Text& other) const override {
        CheckSameKind(other);
        // The view compares bytes as unsigned values, so bytes from 0x80 up sort after ASCII. The
        // result is then narrowed to -1, 0 or 1.
        const int order = Bytes(self).compare(Bytes(other));
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }

    Decoded DecodeRune(const Text& self) const override {
        const std::string_view bytes = Bytes(self);
        std::size_t size = 0;
        const Rune rune = DecodeUtf8(bytes, size);
        if (rune == ReplacementRune) {
            return Decoded{};
        }
        Decoded decoded{rune, static_cast<std::int64_t>(size), Text{}};
        // The rest starts after the decoded bytes and shares their owner and mark. For "éa" (3
        // bytes) the rune takes 2, leaving 1 byte at offset 2; when the rune uses up the text,
        // `rest` stays the zero Text.
        if (size < bytes.size()) {
            decoded.rest =
                MakeLibrary(bytes.data() + size, bytes.size() - size, self.keep, self.state.second);
        }
        return decoded;
    }

    Rune Index(const Text& self, std::int64_t position) const override {
        const std::string_view bytes = Bytes(self);
        // Positions count bytes, not runes. The negative check must come before the cast, which
        // would turn -1 into a huge unsigned number.
        if (position < 0 || static_cast<std::uint64_t>(position) >= bytes.size()) {
            Fail("index out of range");
        }
        // Going through unsigned char keeps the result in 0 to 255: the first byte of "é" gives
        // 195, not a negative number where char is signed.
        return static_cast<unsigned char>(bytes[static_cast<std::size_t>(position)]);
    }

    std::int64_t Len(const Text& self) const override {
        return static_cast<std::int64_t>(self.state.first);
    }

    Text Slice(const Text& self, std::int64_t start, std::int64_t end) const override {
        const std::string_view bytes = Bytes(self);
        // `start` needs no upper check of its own, being at most `end`. Of "hello", 1 to 3 gives
        // "el" and 5 to 5 is a valid empty slice, but 0 to 6 fails.
        if (start < 0 || start > end || static_cast<std::uint64_t>(end) > bytes.size()) {
            Fail("slice bounds out of range");
        }
        // Sharing `keep` makes slicing cheap, but a small slice holds the whole original string in
        // memory.
        return MakeLibrary(bytes.data() + start, static_cast<std::size_t>(end - start), self.keep);
    }

    std::string String(const Text& self) const override { return std::string(Bytes(self)); }
};

// The address of this one object identifies library text: CheckSameKind and AppendText compare
// against it, so a second instance would not be recognised.
const ByteString kByteString;

} // namespace

const API* const detail::kLibraryTextImplementation = &kByteString;

const API& LibraryText() noexcept {
    return kByteString;
}

Unicode FromConstant(Literal literal) {
    const std::string_view text = literal.view();
    CheckLength(text.size());
    return Unicode(MakeLibrary(text.data(), text.size(), nullptr, kConstantBytes));
}

Text detail::ConstantBytes(std::string_view text) {
    // A const array may still be a buffer the caller rewrites or lets go (a stack array, a
    // writable table seen through a const reference): only read-only data is taken as it is.
    if (!InConstantData(text.data())) {
        return OwnLibrary(std::string(text));
    }
    CheckLength(text.size());
    return MakeLibrary(text.data(), text.size(), nullptr, kConstantBytes);
}

Text detail::CopiedBytes(std::string_view text) {
    return OwnLibrary(std::string(text));
}

Text detail::OwnedBytes(std::string&& text) {
    return OwnLibrary(std::move(text));
}

Unicode FromCopy(std::string_view text) {
    return Unicode(OwnLibrary(std::string(text)));
}

Unicode FromOwned(std::string&& text) {
    return Unicode(OwnLibrary(std::move(text)));
}

Unicode FromRune(Rune rune) {
    std::string bytes;
    AppendUtf8(bytes, rune);
    return FromOwned(std::move(bytes));
}

// `api` is kept by address and must outlive the text and its copies. `state` and `data` are stored
// as given, for that implementation to interpret.
Unicode Via(const API& api, State state, const void* data, std::shared_ptr<const void> keep) {
    Text text;
    text.api = &api;
    text.state = state;
    text.data = data;
    text.keep = std::move(keep);
    return Unicode(text);
}

Text SliceText(const Text& text, std::int64_t start, std::int64_t end) {
    if (text.api == nullptr) {
        // The zero Text is sliced as empty library text so that the same bounds rule holds: 0 to 0
        // works, 0 to 1 fails.
        return kByteString.Slice(MakeLibrary(nullptr, 0, nullptr), start, end);
    }
    return text.api->Slice(text, start, end);
}

Text AppendText(const Text& a, const Text& b) {
    if (b.api == nullptr) {
        return a;
    }
    // Only the zero Text and empty library text count as empty here; empty text of another kind
    // goes on to its own implementation below.
    if (a.api == nullptr || (a.api == &kByteString && a.state.first == 0)) {
        // Nothing to keep from `a`: library text is shared as it is, anything else appended
        // to empty library text.
        if (b.api == &kByteString) {
            return b;
        }
        return kByteString.AppendString(MakeLibrary(nullptr, 0, nullptr), Unicode(b).String());
    }
    // Compares the implementation's dynamic type, not its address, so two objects of one class can
    // join directly. Otherwise `b` is first turned into UTF-8 bytes and appended by the
    // implementation of `a`.
    if (typeid(*a.api) == typeid(*b.api)) {
        return a.api->AppendOther(a, b);
    }
    return a.api->AppendString(a, Unicode(b).String());
}

int CompareText(const Text& a, const Text& b) {
    const std::int64_t left = a.api == nullptr ? 0 : a.api->Len(a);
    const std::int64_t right = b.api == nullptr ? 0 : b.api->Len(b);
    // The lengths only tell empty from non-empty, as different kinds may count in different units.
    // Empty texts of any kind are equal, the zero Text included, and an empty one sorts first:
    // lengths 0 and 3 give -1.
    if (left == 0 || right == 0) {
        return left == right ? 0 : (left == 0 ? -1 : 1);
    }
    if (typeid(*a.api) == typeid(*b.api)) {
        const int order = a.api->CompareOther(a, b);
        // Another implementation may return any negative or positive number, so the sign is
        // normalised for callers.
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    // Different kinds: UTF-8 byte order is code-point order, which engine text uses too.
    const int order = Unicode(a).String().compare(Unicode(b).String());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string Unicode::String() const {
    return api == nullptr ? std::string() : api->String(*this);
}

// The unit is the implementation's own; for library text it is bytes, so "é" has size 2.
std::int64_t Unicode::Size() const {
    return api == nullptr ? 0 : api->Len(*this);
}

std::vector<std::uint8_t> Unicode::MarshalText() const {
    const std::string text = String();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void Unicode::UnmarshalText(std::span<const std::uint8_t> bytes) {
    *this = FromCopy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Name::String() const {
    return api == nullptr ? std::string() : api->String(*this);
}

std::string Take(const Text& text) {
    return strings::TakeText(text);
}

} // namespace gd::String
