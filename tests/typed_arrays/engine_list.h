// Untyped storage whose elements live in engine variants, as an engine Array's do: values go in
// through the engine conversion and come out as engine-backed dynamic values.
#pragma once

#include "internal/base/abort.h"
#include "internal/convert/convert.h"
#include "internal/variant_proxy.h"
#include "variant/Array/Array.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace typed_test {

class EngineList final : public gd::Array::Proxy<gd::Any> {
public:
    gd::Array::Contains<gd::Any> Any(const gd::Array::State&) const override {
        gd::Fail("not needed by these tests");
    }
    gd::Any Index(const gd::Array::State&, std::int64_t index) const override {
        gd::Array::CheckIndex(index, Size());
        const gd::internal::Variant& slot = slots[static_cast<std::size_t>(index)];
        return slot == gd::internal::Variant{} ? gd::Any{} : gd::internal::VariantProxy::Wrap(slot);
    }
    bool IsReadOnly(const gd::Array::State&) const override { return false; }
    std::int64_t Len(const gd::Array::State&) const override { return Size(); }
    void MakeReadOnly(const gd::Array::State&) override { gd::Fail("not needed by these tests"); }
    void Resize(const gd::Array::State&, std::int64_t size) override {
        slots.resize(static_cast<std::size_t>(size));
    }
    void SetIndex(const gd::Array::State&, std::int64_t index, const gd::Any& value) override {
        gd::Array::CheckIndex(index, Size());
        slots[static_cast<std::size_t>(index)] = gd::convert::NewVariant(value);
    }

    // The engine type of a slot's variant.
    gd::Type TypeAt(std::size_t index) const {
        return slots[index] == gd::internal::Variant{} ? gd::Type::Nil : slots[index].Type();
    }

    std::vector<gd::internal::Variant> slots;

private:
    std::int64_t Size() const noexcept { return static_cast<std::int64_t>(slots.size()); }
};

} // namespace typed_test
