// Animation-tree parameter writes through Object.set.
#include "pkg/scenes/players/tree.h"

#include "internal/convert/convert.h"
#include "variant/owned.h"

#include <cmath>
#include <cstring>

namespace pkg::scenes::players {

TreeParameter::TreeParameter(std::string_view name) : name_(name) {}

void TreeParameter::Set(const gd::AnimationTree& tree, const gd::Any& value) {
    tree.set(*name_, value);
}

template <class Payload>
void TreeParameter::SetPlain(const gd::AnimationTree& tree, gd::Type type, const Payload& payload) {
    // Flags, numbers and vectors live inside the variant's own bytes, with no engine memory of
    // their own: the kept variant's bytes are rewritten rather than a variant made again.
    if (keptType_ != type) {
        gd::OwnedVariant made = gd::convert::FromNative(type, payload);
        keptBytes_ = made.raw();
        const auto* base = reinterpret_cast<const unsigned char*>(&keptBytes_);
        const auto* inside =
            static_cast<const unsigned char*>(gd::convert::Inside(type, keptBytes_));
        keptOffset_ = static_cast<std::size_t>(inside - base);
        kept_.Replace(std::move(made));
        keptType_ = type;
    } else {
        static_assert(sizeof payload <= sizeof(gd::convert::Raw) - sizeof(std::uint64_t));
        std::memcpy(reinterpret_cast<unsigned char*>(&keptBytes_) + keptOffset_, &payload,
                    sizeof payload);
        kept_.Overwrite(keptBytes_);
    }
    Set(tree, kept_.Value());
}

void TreeParameter::Set(const gd::AnimationTree& tree, gd::Vector2 value) {
    SetPlain(tree, gd::Type::Vector2, value);
}

void TreeParameter::Set(const gd::AnimationTree& tree, double value) {
    SetPlain(tree, gd::Type::Float, value);
}

void TreeParameter::Set(const gd::AnimationTree& tree, std::int64_t value) {
    SetPlain(tree, gd::Type::Int, value);
}

void TreeParameter::Update(const gd::AnimationTree& tree, std::optional<gd::Vector2>& last,
                           gd::Vector2 value) {
    if (last && *last == value) {
        return;
    }
    Set(tree, value);
    last = value;
}

void TreeParameter::Update(const gd::AnimationTree& tree, std::optional<double>& last,
                           double value) {
    if (last && *last == value) {
        return;
    }
    Set(tree, value);
    last = value;
}

gd::Vector2 FiniteOrZero(gd::Vector2 value) noexcept {
    if (!std::isfinite(value.X) || !std::isfinite(value.Y)) {
        return gd::Vector2::Zero;
    }
    return value;
}

} // namespace pkg::scenes::players
