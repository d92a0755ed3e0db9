// The per-type functions the engine hands out: pointer constructors and destructors, variant
// conversions, internal getters, indexed and keyed access, builtin methods, operators, utilities.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace fakeengine {

gdx::PtrConstructor constructor_for(std::uint32_t type, std::int32_t index);
gdx::PtrDestructor destructor_for(std::uint32_t type);
gdx::VariantFromTypeConstructorFunc from_type_constructor_for(std::uint32_t type);
gdx::TypeFromVariantConstructorFunc to_type_constructor_for(std::uint32_t type);
gdx::VariantGetInternalPtrFunc internal_getter_for(std::uint32_t type);
gdx::PtrIndexedGetter indexed_getter_for(std::uint32_t type);
gdx::PtrIndexedSetter indexed_setter_for(std::uint32_t type);
gdx::PtrKeyedGetter keyed_getter_for(std::uint32_t type);
gdx::PtrKeyedSetter keyed_setter_for(std::uint32_t type);
gdx::PtrBuiltInMethod builtin_method_for(std::uint32_t type, std::string_view name,
                                         std::int64_t hash);
gdx::PtrUtilityFunction utility_function_for(std::string_view name, std::int64_t hash);
gdx::PtrOperatorEvaluator operator_evaluator_for(std::uint32_t op, std::uint32_t left,
                                                 std::uint32_t right);

// Calls a callable with variant arguments (custom callables through the library's record).
void callable_call(const void* callable, const Variant* const* arguments, std::int64_t count,
                   Variant& result, gdx::CallError& error, std::string_view function);
// The same call on a callable's shared data, held by a caller that keeps no Callable value of
// its own (a signal's emission holds each target's data while it runs).
void callable_call_shared(const std::shared_ptr<CallableShared>& shared,
                          const Variant* const* arguments, std::int64_t count, Variant& result,
                          gdx::CallError& error, std::string_view function);
// Lets go of a hold on a callable's shared data. A hold that outlived every Callable value of it
// is the last owner, and ends it as destroying the last value would: the custom callable's free
// runs and the method name is released.
void callable_release_shared(std::shared_ptr<CallableShared>& shared, std::string_view function);
// The callable a bound callable calls; an unbound one is its own.
inline const CallableShared* unbound_of(const CallableShared& shared) noexcept {
    return shared.target != nullptr ? shared.target.get() : &shared;
}
// Ends a callable's shared data whose last owner let go: the custom callable's free, the method
// name, and for a bound callable its bound arguments and its hold on the target.
void callable_end_shared(CallableShared& shared, std::string_view function);
// Calls a method of a live object by name, as a Callable of it does: the extension class's
// method of that name first, else the engine's.
void object_method_call(Object* object, std::string_view method, const Variant* const* arguments,
                        std::int64_t count, Variant& result, gdx::CallError& error,
                        std::string_view function);

} // namespace fakeengine
