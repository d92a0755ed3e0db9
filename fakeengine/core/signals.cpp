// Object signals in the stand-in engine: connect with flags, disconnect, emission with one-shot
// and deferred connections, connection lists, and signals added by the user at run time.
#include "core/signals.h"

#include "core/builtins.h"
#include "core/engine.h"
#include "core/failures.h"
#include "core/variant_ops.h"

#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace fakeengine {

namespace {

// Walks from the object's own class up through its parents, checking both engine and extension
// signals at each level, so an inherited signal counts as declared. The names added at run time
// are looked at last, since they belong to the object and not to a class. The comparison is by
// text, unlike the connection functions below, which compare name entries.
bool declared_signal(const Object& object, const std::string& name) {
    for (const ClassInfo* cls = object.cls; cls != nullptr; cls = cls->parent) {
        if (cls->api != nullptr) {
            for (const std::string& signal : cls->api->signals) {
                if (signal == name) {
                    return true;
                }
            }
        }
        if (cls->extension != nullptr) {
            for (const ExtensionSignal& signal : cls->extension->signals) {
                if (signal.name == name) {
                    return true;
                }
            }
        }
    }
    return object.user_signals.count(name) != 0;
}

// One target of an emission. A connection may be broken while the emission runs (one-shot, or
// by an earlier target), so the emission holds what it calls, as the engine holds a counted copy
// of each callable: the callable's shared data for a call made now, a Callable value of its own
// for a deferred one, which the queue copies.
struct Target {
    // Filled only for a connection without the deferred flag; otherwise it stays null and the call
    // goes through the Callable value below.
    std::shared_ptr<CallableShared> held;
    Variant deferred{};
    std::uint32_t flags = 0;
};

// Most signals have a few connections: their targets fit here without a heap list.
constexpr std::size_t kInlineTargets = 8;

// Uses up the targets: each one gives back what it holds right after its own turn, in the order
// the connections were made, so a list can be run only once.
void emit_to(std::span<Target> targets, const Variant* const* arguments, std::int64_t count,
             std::string_view function) {
    for (Target& target : targets) {
        if ((target.flags & connect_flag::deferred) != 0) {
            engine().defer(
                target.deferred.data,
                std::span<const Variant* const>(arguments, static_cast<std::size_t>(count)),
                function);
            // The queue has its own copy by now, so this one would leak if it were kept.
            variant_destroy(target.deferred, function);
            continue;
        }
        Variant ignored{};
        gdx::CallError error{};
        callable_call_shared(target.held, arguments, count, ignored, error, function);
        variant_destroy(ignored, function);
        // Released only after the call returns, because this may be the last hold on the callable:
        // a one-shot connection is already gone, and the target may have disconnected itself while
        // running.
        callable_release_shared(target.held, function);
    }
}

} // namespace

// Returns 0 when the connection is added and 31 when it is not. A value that is not a Callable is
// also reported through fail, while a repeated connection is refused quietly. Flags play no part
// in that comparison, so connecting the same callable again with other flags leaves the first
// connection and its flags as they were.
std::int64_t signal_connect(Object& object, NameEntry* signal, const Variant& callable,
                            std::uint32_t flags, std::string_view function) {
    if (callable.type != CallableType) {
        fail(function, "the connected value is not a Callable");
        return 31;
    }
    if (signal_is_connected(object, signal, callable)) {
        return 31;
    }
    Connection connection{signal, {}, flags};
    // The connection needs its own reference to the name, since Object.connect releases the one it
    // interned as soon as this function returns. Both this reference and the callable copy are
    // given back in signal_disconnect, or in signal_emit for a one-shot connection.
    engine().names.reference(signal);
    variant_copy(connection.callable, callable, function);
    object.connections.push_back(connection);
    return 0;
}

// Stops at the first match, which is enough because signal_connect never stores the same signal
// and callable twice. When nothing matches, the object is left unchanged.
void signal_disconnect(Object& object, NameEntry* signal, const Variant& callable,
                       std::string_view function) {
    auto& connections = object.connections;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->signal == signal && variant_equal(it->callable, callable)) {
            engine().names.release(it->signal, function);
            variant_destroy(it->callable, function);
            connections.erase(it);
            return;
        }
    }
}

// Names are interned, so equal entries mean equal names and a pointer comparison will do;
// callables are compared by value.
bool signal_is_connected(const Object& object, NameEntry* signal, const Variant& callable) {
    for (const Connection& connection : object.connections) {
        if (connection.signal == signal && variant_equal(connection.callable, callable)) {
            return true;
        }
    }
    return false;
}

// Works in two passes: collect the matching targets, then call them through emit_to. A target is
// thus free to change the connection list without upsetting the loop over it, and one that emits
// the same signal again does not reach a one-shot connection a second time.
void signal_emit(Object& object, NameEntry* signal, const Variant* const* arguments,
                 std::int64_t count, std::string_view function) {
    // The targets are taken first, so connections made or broken by a target wait for the next
    // emission; one-shot connections are gone before the first target runs.
    std::array<Target, kInlineTargets> inline_targets;
    std::vector<Target> more_targets;
    std::size_t taken = 0;
    for (auto it = object.connections.begin(); it != object.connections.end();) {
        if (it->signal != signal) {
            ++it;
            continue;
        }
        // Runs once at most, when a ninth target turns up: the eight inline ones move to the heap
        // list and the ninth is appended after them. With ten connections the list ends up holding
        // all ten in order, and the inline slots are no longer used.
        if (taken == kInlineTargets) {
            more_targets.assign(std::make_move_iterator(inline_targets.begin()),
                                std::make_move_iterator(inline_targets.end()));
        }
        Target& target =
            taken < kInlineTargets ? inline_targets[taken] : more_targets.emplace_back();
        ++taken;
        target.flags = it->flags;
        if ((it->flags & connect_flag::deferred) != 0) {
            variant_copy(target.deferred, it->callable, function);
        } else {
            // The connection's value is the engine's own copy, made when it was connected and
            // destroyed only when the connection goes, so it needs no look-up.
            target.held = read_pointer<CallableValue>(it->callable.data)->shared;
        }
        // Must come after the target is filled, since the connection's callable is destroyed here.
        // Erasing yields the next connection, so the iterator is not advanced again.
        if ((it->flags & connect_flag::one_shot) != 0) {
            engine().names.release(it->signal, function);
            variant_destroy(it->callable, function);
            it = object.connections.erase(it);
        } else {
            ++it;
        }
    }
    // Exactly eight targets still run from the inline array; from nine on, the heap list holds
    // every one of them.
    if (taken > kInlineTargets) {
        emit_to(more_targets, arguments, count, function);
    } else {
        emit_to(std::span<Target>(inline_targets.data(), taken), arguments, count, function);
    }
}

// Builds an array with one dictionary per matching connection, or an empty array if there are
// none. The result is overwritten without being destroyed first, so it must not hold a value that
// needs releasing.
void signal_connection_list(const Object& object, NameEntry* signal, Variant& result,
                            std::string_view function) {
    result = Variant{};
    result.type = ArrayType;
    array_make(result.data, function);
    ArrayValue* array = array_value(result.data, function);
    for (const Connection& connection : object.connections) {
        if (connection.signal != signal) {
            continue;
        }
        Variant entry{};
        entry.type = DictionaryType;
        dictionary_make(entry.data, function);
        DictionaryValue* dictionary = dictionary_value(entry.data, function);
        // The entry takes over the value as it is, so the values passed in are not destroyed
        // afterwards.
        auto add = [&](std::u32string_view key, const Variant& value) {
            Variant name{};
            variant_set_name(name, key);
            dictionary->shared->entries.emplace_back(name, value);
        };
        Variant emitter{};
        emitter.type = SignalType;
        // The Signal value keeps this reference, separate from the one the caller releases after
        // the list is built. It names its emitter by object id, not by pointer.
        engine().names.reference(signal);
        TwoWords words;
        words.first = engine().values.make<SignalValue>(function, object.id, signal);
        std::memcpy(emitter.data, &words, sizeof words);
        add(U"signal", emitter);
        Variant callable;
        // A copy, so the list stays usable after the connection is broken.
        variant_copy(callable, connection.callable, function);
        add(U"callable", callable);
        Variant flags{};
        variant_set_integer(flags, connection.flags);
        add(U"flags", flags);
        array->shared->elements.push_back(entry);
    }
}

void install_signal_methods(Engine& engine) {
    engine.define("Object", "connect", [](MethodCall& call) {
        NameEntry* signal = call.engine.names.intern(call.text(0), false);
        // Without a third argument the flags are 0, giving an immediate connection that stays
        // until it is disconnected.
        const auto flags =
            call.arguments.size() > 2 ? static_cast<std::uint32_t>(call.integer(2)) : 0u;
        const std::int64_t error =
            signal_connect(*call.self, signal, call.argument(1), flags, "Object.connect");
        call.engine.names.release(signal, "Object.connect");
        call.return_integer(error);
    });
    engine.define("Object", "disconnect", [](MethodCall& call) {
        NameEntry* signal = call.engine.names.intern(call.text(0), false);
        signal_disconnect(*call.self, signal, call.argument(1), "Object.disconnect");
        call.engine.names.release(signal, "Object.disconnect");
    });
    engine.define("Object", "is_connected", [](MethodCall& call) {
        NameEntry* signal = call.engine.names.intern(call.text(0), false);
        const bool found = signal_is_connected(*call.self, signal, call.argument(1));
        call.engine.names.release(signal, "Object.is_connected");
        call.return_boolean(found);
    });
    engine.define("Object", "has_connections", [](MethodCall& call) {
        NameEntry* signal = call.engine.names.intern(call.text(0), false);
        bool found = false;
        for (const Connection& connection : call.self->connections) {
            found = found || connection.signal == signal;
        }
        call.engine.names.release(signal, "Object.has_connections");
        call.return_boolean(found);
    });
    engine.define("Object", "emit_signal", [](MethodCall& call) {
        constexpr std::string_view function = "Object.emit_signal";
        NameEntry* signal = call.engine.names.intern(call.text(0), false);
        // The first argument is the signal's name and is not passed on: three arguments, a name
        // and two values, give the targets a count of 2, starting at the second.
        signal_emit(*call.self, signal, call.arguments.data() + 1,
                    static_cast<std::int64_t>(call.arguments.size() - 1), function);
        call.engine.names.release(signal, function);
        call.return_integer(0);
    });
    engine.define("Object", "get_signal_connection_list", [](MethodCall& call) {
        constexpr std::string_view function = "Object.get_signal_connection_list";
        NameEntry* signal = call.engine.names.intern(call.text(0), false);
        signal_connection_list(*call.self, signal, call.result, function);
        call.engine.names.release(signal, function);
    });
    engine.define("Object", "has_signal", [](MethodCall& call) {
        call.return_boolean(declared_signal(*call.self, to_utf8(call.text(0))));
    });
    engine.define("Object", "has_user_signal", [](MethodCall& call) {
        call.return_boolean(call.self->user_signals.count(to_utf8(call.text(0))) != 0);
    });
    engine.define("Object", "add_user_signal", [](MethodCall& call) {
        const std::string name = to_utf8(call.text(0));
        if (name.empty()) {
            fail("Object.add_user_signal", "empty signal name");
            return;
        }
        // Class signals are checked as well, so a run-time signal can neither repeat an earlier
        // one nor take the name of an inherited one.
        if (declared_signal(*call.self, name)) {
            fail("Object.add_user_signal", "signal " + name + " already exists");
            return;
        }
        call.self->user_signals.insert(name);
    });
    // Only run-time names can be removed; a signal declared by a class stays, and an unknown name
    // changes nothing.
    engine.define("Object", "remove_user_signal",
                  [](MethodCall& call) { call.self->user_signals.erase(to_utf8(call.text(0))); });
}

} // namespace fakeengine
