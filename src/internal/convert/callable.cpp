// The Function implementation over an engine Callable: arguments cross as variants, the result
// comes back as its library value; its name, argument count and bound arguments are the engine's.
#include "internal/convert/callable.h"

#include "internal/base/abort.h"
#include "internal/builtins/builtins.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/variant.h"
#include "internal/variant_proxy.h"

#include <array>
#include <memory>
#include <vector>

namespace gd::convert {
namespace {

namespace gdc = gd::Callable;

internal::Variant HandleOf(const gdc::State& state) {
    internal::Variant variant;
    static_cast<pointers::Handle<internal::VariantTag, 3>&>(variant) =
        pointers::Load<pointers::Handle<internal::VariantTag, 3>>({state.first, state.second});
    return variant;
}

// A builtin method of Callable, linked from the engine's tables; an engine without it cannot be
// asked and the caller's operation aborts.
gdx::PtrBuiltInMethod CallableMethod(std::string_view name) {
    const gdx::PtrBuiltInMethod method = linking::BuiltinMethod("Callable", name);
    if (method == nullptr) {
        Fail("Callable." + std::string(name) + " is not linked: the engine has no such method");
    }
    return method;
}

// Callable.name() on the raw Callable, with the result written to `result`.
void CallCallable(Raw& callable, std::string_view name, void* result, gdx::Shape shape,
                  const void* frame) {
    const gdx::PtrBuiltInMethod method = CallableMethod(name);
    gdx::Host.Builtin.Types.Unsafe.Call(Inside(gd::Type::Callable, callable), method, result, shape,
                                        frame);
}

// Everything about the callable is the engine's: its name, its argument count and the
// arguments bound to it, and binding makes a new engine Callable.
class EngineCallableProxy final : public gdc::Proxy {
public:
    std::int64_t ParameterCount(const gdc::State& state) const override {
        Raw raw = HandleOf(state).Resolve();
        return ArgumentCount(raw);
    }

    std::vector<gd::Any> Bound(const gdc::State& state) const override {
        // Taken out of its handle at once: the variant made from it holds the engine's copy.
        auto [native, live] = pointers::End(builtins::GetBoundArguments(HandleOf(state)));
        (void)live;
        Owned array = FromNative(gd::Type::Array, gdx::Array{native[0]});
        DestroyNative(gd::Type::Array, native.data());
        std::vector<gd::Any> bound;
        const std::int64_t size = SizeOf(gd::Type::Array, array.raw());
        bound.reserve(static_cast<std::size_t>(size));
        for (std::int64_t index = 0; index < size; ++index) {
            bound.push_back(Interface(ElementAt(array.raw(), index)));
        }
        return bound;
    }

    gdc::Function Bind(const gdc::State& state, std::span<const gd::Any> arguments) const override {
        Raw raw = HandleOf(state).Resolve();
        Owned array = MakeEmpty(gd::Type::Array);
        Resize(gd::Type::Array, array.raw(), static_cast<std::int64_t>(arguments.size()));
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            const internal::Variant argument = NewVariant(arguments[index]);
            SetElement(array.raw(), static_cast<std::int64_t>(index), Copy(argument.Resolve()));
            argument.Free();
        }
        gdx::Callable bound{};
        CallCallable(raw, "bindv", &bound, 0x477, Inside(gd::Type::Array, array.raw()));
        const internal::Variant made =
            internal::Variant::Own(FromNative(gd::Type::Callable, bound));
        DestroyNative(gd::Type::Callable, &bound);
        return gdc::Function(Shared(), gdc::State{made.sentinal, made.revision});
    }

    gd::Any Call(const gdc::State& state, std::span<const gd::Any> arguments) const override {
        const internal::Variant self = HandleOf(state);
        const std::size_t count = arguments.size();
        if (count > gdx::max_variant_arguments) {
            Fail("gd.Variant.Call: more than 16 arguments");
        }
        std::array<internal::Variant, gdx::max_variant_arguments> converted{};
        for (std::size_t index = 0; index < count; ++index) {
            converted[index] = NewVariant(arguments[index]);
        }
        const internal::Variant result =
            detail::CallEngine(self, std::span(converted.data(), count));
        for (std::size_t index = 0; index < count; ++index) {
            converted[index].Free();
        }
        gd::Any value = result.Interface();
        result.Free();
        return value;
    }

    std::string Name(const gdc::State& state) const override {
        auto [name, live] = pointers::End(builtins::GetMethod(HandleOf(state)));
        (void)live;
        Owned holder = FromNative(gd::Type::StringName, gdx::StringName{name[0]});
        DestroyNative(gd::Type::StringName, name.data());
        return TextOf(holder.raw());
    }

    static const std::shared_ptr<const EngineCallableProxy>& Shared() {
        static const auto proxy = std::make_shared<const EngineCallableProxy>();
        return proxy;
    }
};

} // namespace

namespace detail {

internal::Variant CallEngine(const internal::Variant& callable,
                             std::span<const internal::Variant> arguments) {
    auto [result, error] = callable.Call("call", arguments);
    if (!error) {
        result.Free();
        Fail("gd.Callable.Call: " + error.error().message());
    }
    return result;
}

void EmitEngine(const Raw& signal, std::span<const internal::Variant> arguments) {
    std::vector<gd::Any> values;
    values.reserve(arguments.size());
    for (const internal::Variant& argument : arguments) {
        values.push_back(internal::VariantProxy::Wrap(argument));
    }
    EngineSignal(signal).Emit(values);
}

} // namespace detail

gdc::Function EngineFunction(const Raw& raw) {
    const internal::Variant copy = internal::Variant::Own(Copy(raw));
    return gdc::Function(EngineCallableProxy::Shared(), gdc::State{copy.sentinal, copy.revision});
}

std::optional<gdx::Callable> EngineCallableOf(const gdc::Function& function) {
    if (function.proxy() != EngineCallableProxy::Shared()) {
        return std::nullopt;
    }
    const Raw raw = HandleOf(function.state()).Resolve();
    return ToNative<gdx::Callable>(gd::Type::Callable, raw);
}

} // namespace gd::convert
