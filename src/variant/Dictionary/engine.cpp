// Engine Dictionary operations over keys and values made engine variants for the one call.
#include "variant/Dictionary/engine.h"

#include "internal/convert/engine.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "variant/Array/heap_sort.h"

#include <cstddef>
#include <vector>

namespace gd::Dictionary::engine {

namespace {

namespace elements = gd::Array::engine;

// A Dictionary's key Array, released on every path.
class Keys {
public:
    explicit Keys(gdx::Dictionary dictionary) : keys_(elements::Keys(&dictionary)) {}
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() { elements::Destroy(gd::Type::Array, &keys_); }

    std::int64_t Size() { return elements::Size(gd::Type::Array, &keys_); }
    const gdx::Variant& At(std::int64_t index) {
        const void* key = gdx::Host.Array.Peek(keys_, index);
        if (key == nullptr) {
            gd::Array::FailIndex();
        }
        return *static_cast<const gdx::Variant*>(key);
    }

private:
    gdx::Array keys_;
};

const gdx::Variant* Find(gdx::Dictionary& dictionary, const gdx::Variant& key) {
    return gdx::Host.Dictionaries.Peek(dictionary, key);
}

void RefuseReadOnly(gdx::Dictionary dictionary) {
    if (elements::IsReadOnly(gd::Type::Dictionary, &dictionary)) {
        FailReadOnly();
    }
}

} // namespace

bool Has(gdx::Dictionary dictionary, const gd::Any& key) {
    const convert::Owned wanted = elements::VariantOf(key);
    return elements::Has(&dictionary, &wanted.raw());
}

bool Erase(gdx::Dictionary dictionary, const gd::Any& key) {
    RefuseReadOnly(dictionary);
    const convert::Owned wanted = elements::VariantOf(key);
    return elements::Erase(&dictionary, &wanted.raw());
}

void Clear(gdx::Dictionary dictionary) {
    RefuseReadOnly(dictionary);
    elements::Clear(&dictionary);
}

gd::Any Index(gdx::Dictionary dictionary, const gd::Any& key, bool packed) {
    const convert::Owned wanted = elements::VariantOf(key);
    const gdx::Variant* value = Find(dictionary, wanted.raw());
    return value ? elements::ValueOf(*value, packed) : gd::Any{};
}

void SetIndex(gdx::Dictionary dictionary, const gd::Any& key, const gd::Any& value) {
    RefuseReadOnly(dictionary);
    const convert::Owned wanted = elements::VariantOf(key);
    convert::Owned stored = elements::VariantOf(value);
    // The Dictionary copies the key when it adds it and takes the value over once it made the
    // entry.
    gdx::Host.Dictionaries.Set(dictionary, wanted.raw(), stored.raw());
    (void)stored.release();
}

void Walk(gdx::Dictionary dictionary, bool packed_keys, bool packed_values, const Visit& visit) {
    Keys keys(dictionary);
    for (std::int64_t i = 0; i < keys.Size(); ++i) {
        const gdx::Variant& key = keys.At(i);
        const gdx::Variant* value = Find(dictionary, key);
        const gd::Any library_key = elements::ValueOf(key, packed_keys);
        const gd::Any library_value = value ? elements::ValueOf(*value, packed_values) : gd::Any{};
        if (!visit(library_key, library_value)) {
            return;
        }
    }
}

void Reorder(gdx::Dictionary dictionary, bool packed_keys, const KeyLess& less) {
    RefuseReadOnly(dictionary);
    // Every pair is copied out and the order settled before the Dictionary is touched, so a
    // comparison that aborts leaves it as it was.
    std::vector<convert::Owned> stored_keys;
    std::vector<convert::Owned> stored_values;
    std::vector<gd::Any> library_keys;
    {
        Keys keys(dictionary);
        const std::int64_t size = keys.Size();
        stored_keys.reserve(static_cast<std::size_t>(size));
        stored_values.reserve(static_cast<std::size_t>(size));
        for (std::int64_t i = 0; i < size; ++i) {
            const gdx::Variant& key = keys.At(i);
            const gdx::Variant* value = Find(dictionary, key);
            stored_keys.push_back(convert::Copy(key));
            stored_values.push_back(value ? convert::Copy(*value) : convert::Owned{});
            library_keys.push_back(elements::ValueOf(key, packed_keys));
        }
    }
    const std::vector<std::size_t> order =
        gd::Array::StableOrder(library_keys.size(), [&](std::size_t a, std::size_t b) {
            return less(library_keys[a], library_keys[b]);
        });
    elements::Clear(&dictionary);
    for (const std::size_t at : order) {
        gdx::Host.Dictionaries.Set(dictionary, stored_keys[at].raw(), stored_values[at].raw());
        (void)stored_values[at].release();
    }
}

} // namespace gd::Dictionary::engine
