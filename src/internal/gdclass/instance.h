// The game value paired with one engine object, and the hooks a class may give it.
#pragma once

#include "internal/convert/convenient.h"
#include "internal/convert/convert.h"
#include "internal/gdclass/held.h"
#include "internal/gdclass/keepalive.h"
#include "internal/gdclass/types.h"
#include "internal/gdextension/values.h"
#include "internal/gdreference/gdreference.h"
#include "variant/any.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace gd::gdclass {

// One entry of a property list, as the dynamic list and validation hooks see it.
struct PropertyInfo {
    std::string class_name;
    std::string name;
    std::uint32_t hint = 0;
    std::string hint_string;
    gdx::VariantType type = gdx::variant_type::nil;
    std::uint32_t usage = usage::storage_editor;
    // For validation: the library type that holds a value of `type` most conveniently, none for a
    // type number the library does not know. A dynamic list leaves it out; `type` says it all.
    std::optional<convert::LibraryType> library_type;
};

// The game value paired with one engine object. The property hooks are optional: the defaults
// answer "no hook", and the registered members decide.
class Instance {
public:
    using KeepAliveStep = std::function<void(KeepAlivePass&, const Instance&)>;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // A value library code made and paired lets go of its engine object: unless the engine holds
    // the object by now, it is freed on the main thread at the next drain of deferred calls.
    virtual ~Instance();

    // The reference to the paired engine object, pinned from pairing to free. A value library
    // code made has none until its first use here while its class is registered: then the
    // engine object is made and paired with this very value. A value of a class not registered
    // stays unpaired and gives the zero reference.
    gdreference::Object AsObject() const;
    // The stored reference as it is: nothing is made (the keep-alive walk reads this).
    const gdreference::Object& ObjectReference() const noexcept { return object_; }
    // Every engine notification of the paired object, the 32-bit code sign-extended.
    virtual void Notification(std::int64_t /*code*/, bool /*reversed*/) {}
    // A property by a name no registered member takes: true when the class stored it.
    virtual bool Set(std::string_view /*name*/, const convert::Owned& /*value*/) { return false; }
    // The same for reading; nullopt: the class has no property of that name.
    virtual std::optional<convert::Owned> Get(std::string_view /*name*/) { return std::nullopt; }
    // After a registered member was stored by name, with the value as the engine gave it.
    virtual void OnSet(std::string_view /*name*/, const convert::Owned& /*incoming*/) {}
    // Extra properties the editor lists; nullopt: the class offers no dynamic list.
    virtual std::optional<std::vector<PropertyInfo>> GetPropertyList() { return std::nullopt; }
    // Whether the named property can revert; nullopt: the registered defaults decide.
    virtual std::optional<bool> PropertyCanRevert(std::string_view /*name*/) {
        return std::nullopt;
    }
    // The revert value and whether there is one; nullopt: the registered defaults decide.
    virtual std::optional<std::pair<gd::Any, bool>> PropertyGetRevert(std::string_view /*name*/) {
        return std::nullopt;
    }
    // Whether the entry is valid for this instance; its changes do not reach the engine.
    virtual bool ValidateProperty(const PropertyInfo& /*property*/) { return true; }

protected:
    // The class the extension names: a library-made value finds its registration by it.
    explicit Instance(const std::type_info& named) noexcept : named_(&named) {}

private:
    friend struct InstanceAccess;
    friend struct HeldList;
    friend void detail::WalkInstance(KeepAlivePass& pass, const Instance& value);

    mutable gdreference::Object object_;
    const std::type_info* named_ = nullptr;
    // The instance handle of the pairing, and whether library code made the value (the library
    // then does not own it: its owner's scope ends the pairing).
    mutable gdx::ExtensionInstanceID handle_ = 0;
    mutable bool library_made_ = false;
    // The class's keep-alive steps, owned by the class record, which outlives its instances.
    const std::vector<KeepAliveStep>* keepalive_ = nullptr;
    mutable std::uint64_t keepalive_pass_ = 0; // the last keep-alive pass that walked it
    // The Held members linked to this value, newest first.
    mutable HeldMember* held_ = nullptr;
};
} // namespace gd::gdclass
