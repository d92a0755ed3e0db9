// Declared child nodes: bound by name on READY, created when missing, replaced with a warning
// when of the wrong class; and the builder a game class declares them with.
#pragma once

#include "internal/classcall.h"
#include "internal/gdreference/gdreference.h"
#include "internal/variant.h"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::gdclass {

class Instance;

// One declared child: the member it is stored in and how a node reaches it.
struct ChildDescription {
    std::string member; // TitleCase; the name of the node, found and made
    // Where the node is looked for; empty means the member's name, "-" that the member is never
    // looked up, made or named.
    std::string path;
    std::function<std::string()> engine_class; // the class a missing node is made of
    // Stores the node when it is of the member's class (a subclass included); false otherwise.
    std::function<bool(Instance&, void*)> take;
    // The node the member holds already, when the game filled it before READY: it is added or
    // swapped in instead of a new one. Unset or null: the member holds none.
    std::function<void*(Instance&)> held;
    // Ends the library's claim on the held node once the scene tree has taken it over, so the
    // sweep of owned references never frees a node that lives in the tree.
    std::function<void(Instance&)> give;
    // A member the game keeps to itself: a node added for it is an internal child at the front.
    bool internal = false;
    // A record that embeds a pointer to a game class: bound only to a scene node of exactly
    // that class (`engine_class`), whose game value `take` stores in the embedded pointer; such a
    // node is never made or replaced, and a missing or other one is reported and passed over.
    bool composite = false;
    // The members of a record-valued child, bound the same way under the member's node.
    std::vector<ChildDescription> children;
};

// Whether the engine object is of the named engine class or one derived from it.
bool IsA(void* object, std::string_view engine_class);

// Sends the post-initialisation notification to an object the library had made, once; a failed
// call is warned with the class name.
void SendPostInitialize(void* object, std::string_view class_name);

// The object a member's reference leads to, or null when it holds none or the object is gone:
// a reference that names its object's id is trusted only while the id still leads to it.
void* HeldObject(const gdreference::Object& reference);

// Binds every declared child of the instance whose engine object is `node`, in order. In the
// editor, nodes made or swapped in are owned by the edited scene's root. `class_name` names the
// instance's class in the warning.
void BindChildren(const std::vector<ChildDescription>& children, Instance& self, void* node,
                  std::string_view class_name, bool in_editor);

// How a description reaches a record inside the game value: the game value itself, or a member
// of a record reached the same way.
template <typename R>
using RecordAccess = std::function<R&(Instance&)>;

// The declared children of record R, in declaration order. A game class declares its own with
// the same calls on its Describe; a member whose type is a record of further children gets a
// Children of that record. Every member holds one of:
// - an engine-class wrapper: a node of that class or a subclass is taken, as a raw reference;
// - a pointer to a game class: the game value behind a node of exactly that class is taken;
// - a record built on an engine-class wrapper (deriving from it), whose own members are bound
//   under its node right after it.
// A member already holding a live node when READY comes has that node added or swapped in
// instead of a new one; a scene node of its class still wins.
template <typename R>
class Children {
public:
    template <typename M>
    Children& Child(std::string member, M R::*field, std::string path = {}) {
        return Node(std::move(member), field, NoChildren{}, std::move(path), false);
    }
    template <typename M>
    Children& Child(std::string member, M R::*field, Children<M> nested, std::string path = {}) {
        return Node(std::move(member), field, std::move(nested), std::move(path), false);
    }
    // A member the game keeps to itself: a node added for it is an internal child at the front.
    template <typename M>
    Children& InternalChild(std::string member, M R::*field, std::string path = {}) {
        return Node(std::move(member), field, NoChildren{}, std::move(path), true);
    }
    template <typename M>
    Children& InternalChild(std::string member, M R::*field, Children<M> nested,
                            std::string path = {}) {
        return Node(std::move(member), field, std::move(nested), std::move(path), true);
    }

    // A record that embeds a pointer to a game class (`embedded`): bound only to a scene node of
    // exactly that class, whose game value goes into the pointer, and then its own members under
    // that node. Such a node is never made or replaced; a missing or other one is a warning.
    template <typename M, typename U>
    Children& Composite(std::string member, M R::*field, U* M::*embedded, Children<M> nested = {},
                        std::string path = {}) {
        static_assert(std::is_base_of_v<Instance, U>, "a composite embeds a game class");
        entries_.push_back([member = std::move(member), path = std::move(path), field, embedded,
                            nested = std::move(nested)](const RecordAccess<R>& access,
                                                        std::vector<ChildDescription>& out) {
            const RecordAccess<M> record = Reach(access, field);
            ChildDescription child;
            child.member = member;
            child.path = path;
            child.composite = true;
            child.engine_class = [] { return GameClassName<U>(); };
            child.take = [record, embedded](Instance& self, void* node) {
                U* value = GameValue<U>(node);
                if (value == nullptr) {
                    return false;
                }
                record(self).*embedded = value;
                return true;
            };
            child.children = nested.Under(record);
            out.push_back(std::move(child));
        });
        return *this;
    }

    // A record that is no node itself: its members are bound as if declared here, under the
    // same node.
    template <typename M>
    Children& Group(M R::*field, Children<M> nested) {
        entries_.push_back([field, nested = std::move(nested)](const RecordAccess<R>& access,
                                                               std::vector<ChildDescription>& out) {
            for (ChildDescription& child : nested.Under(Reach(access, field))) {
                out.push_back(std::move(child));
            }
        });
        return *this;
    }

    // The descriptions, each member reached through `access`.
    std::vector<ChildDescription> Under(const RecordAccess<R>& access) const {
        std::vector<ChildDescription> out;
        for (const auto& entry : entries_) {
            entry(access, out);
        }
        return out;
    }

private:
    // What a member without members of its own binds under its node.
    struct NoChildren {
        template <typename Access>
        std::vector<ChildDescription> Under(const Access&) const {
            return {};
        }
    };

    // The member of the record `access` reaches.
    template <typename M>
    static RecordAccess<M> Reach(const RecordAccess<R>& access, M R::*field) {
        return [access, field](Instance& self) -> M& { return access(self).*field; };
    }

    template <typename U>
    static std::string GameClassName() {
        static const std::string name = U::describe().name;
        return name;
    }
    // The game value of exactly class U behind the node, or null.
    template <typename U>
    static U* GameValue(void* node) {
        const internal::ExtensionInstance found = internal::ExtensionInstanceLookup != nullptr
                                                      ? internal::ExtensionInstanceLookup(node)
                                                      : internal::ExtensionInstance{};
        if (found.instance == nullptr || found.class_name != GameClassName<U>()) {
            return nullptr;
        }
        return static_cast<U*>(found.instance);
    }

    template <typename M, typename Nested>
    Children& Node(std::string member, M R::*field, Nested nested, std::string path,
                   bool internal) {
        entries_.push_back([member = std::move(member), path = std::move(path), field, internal,
                            nested = std::move(nested)](const RecordAccess<R>& access,
                                                        std::vector<ChildDescription>& out) {
            const RecordAccess<M> reach = Reach(access, field);
            ChildDescription child;
            child.member = member;
            child.path = path;
            child.internal = internal;
            Fill<M>(child, reach);
            child.children = nested.Under(reach);
            out.push_back(std::move(child));
        });
        return *this;
    }

    template <typename M>
    static void Fill(ChildDescription& child, const RecordAccess<M>& reach) {
        if constexpr (std::is_pointer_v<M>) {
            using U = std::remove_pointer_t<M>;
            static_assert(std::is_base_of_v<Instance, U>, "a pointer child is a game class");
            child.engine_class = [] { return GameClassName<U>(); };
            child.take = [reach](Instance& self, void* node) {
                U* value = GameValue<U>(node);
                if (value == nullptr) {
                    return false;
                }
                reach(self) = value;
                return true;
            };
            child.held = [reach](Instance& self) -> void* {
                const U* value = reach(self);
                return value != nullptr ? HeldObject(value->AsObject()) : nullptr;
            };
        } else {
            static_assert(internal::EngineClass<M>,
                          "a child is an engine-class wrapper, a record built on one or a "
                          "pointer to a game class");
            child.engine_class = [] { return std::string(M::class_name); };
            child.take = [reach](Instance& self, void* node) {
                return reach(self).SetObject(gdreference::RawObject(node));
            };
            child.held = [reach](Instance& self) {
                return HeldObject(internal::ReferenceOf(reach(self)));
            };
            child.give = [reach](Instance& self) {
                (void)internal::GiveToEngine(internal::ReferenceOf(reach(self)));
            };
        }
    }

    std::vector<std::function<void(const RecordAccess<R>&, std::vector<ChildDescription>&)>>
        entries_;
};

} // namespace gd::gdclass
