// A packed scene typed by the reference type of its root node.
#pragma once

#include "classdb/Node/Node.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "variant/Error/Error.h"
#include "variant/Object/Object.h"

#include <optional>
#include <string>

namespace gd::classdb::PackedScene {

// The four words of a PackedScene reference; T (a node reference type) is the class the root
// must have. Its zero value is the null reference.
template <typename T>
class Is : public gd::PackedScene {
public:
    using gd::PackedScene::PackedScene;

    static std::string TypeName() {
        return "PackedScene.Is[" + gd::classdb::Resource::TypeName<T>() + "]";
    }

    // The new root, owned by the caller until given to the engine. The zero scene gives the zero
    // T without asking the engine; a root of another class, or none, aborts the call.
    T Instantiate() const {
        if (gd::internal::ReferenceOf(*this).IsZero()) {
            return T{};
        }
        const gd::Node root = instantiate(GenEditState::GEN_EDIT_STATE_DISABLED);
        return gd::Object::To<T>(root);
    }

    // The engine's error code for a refusal, nothing for success.
    std::optional<ErrorCode::Code> Pack(const T& node) const {
        const auto code = static_cast<std::int64_t>(pack(node));
        if (code == 0) {
            return std::nullopt;
        }
        return static_cast<ErrorCode::Code>(code);
    }

    bool CanInstantiate() const { return can_instantiate(); }
    gd::SceneState GetState() const { return get_state(); }
    gd::PackedScene AsPackedScene() const { return *this; }
};

} // namespace gd::classdb::PackedScene
