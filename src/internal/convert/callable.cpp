// The Function implementation over an engine Callable: arguments cross as variants, the result
// comes back as its library value; arguments bound in the library follow the call's own.
#include "internal/convert/callable.h"

#include "internal/abort.h"
#include "internal/convert/convert.h"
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

class EngineCallableProxy final : public gdc::Proxy {
public:
    explicit EngineCallableProxy(std::vector<gd::Any> binds) : binds_(std::move(binds)) {}

    std::int64_t ParameterCount(const gdc::State& state) const override {
        Raw raw = HandleOf(state).Resolve();
        const std::int64_t count = ArgumentCount(raw) - static_cast<std::int64_t>(binds_.size());
        return count > 0 ? count : 0;
    }

    std::vector<gd::Any> Bound(const gdc::State&) const override { return binds_; }

    gdc::Function Bind(const gdc::State& state, std::span<const gd::Any> arguments) const override {
        std::vector<gd::Any> binds = binds_;
        binds.insert(binds.end(), arguments.begin(), arguments.end());
        return gdc::Function(std::make_shared<const EngineCallableProxy>(std::move(binds)), state);
    }

    gd::Any Call(const gdc::State& state, std::span<const gd::Any> arguments) const override {
        const internal::Variant self = HandleOf(state);
        const std::size_t count = arguments.size() + binds_.size();
        if (count > gdx::max_variant_arguments) {
            Fail("gd.Variant.Call: more than 16 arguments");
        }
        std::array<internal::Variant, gdx::max_variant_arguments> converted{};
        for (std::size_t index = 0; index < count; ++index) {
            const gd::Any& argument =
                index < arguments.size() ? arguments[index] : binds_[index - arguments.size()];
            converted[index] = NewVariant(argument);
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
        return TextOf(HandleOf(state).Resolve());
    }

private:
    std::vector<gd::Any> binds_;
};

const std::shared_ptr<const EngineCallableProxy>& Unbound() {
    static const auto proxy = std::make_shared<const EngineCallableProxy>(std::vector<gd::Any>{});
    return proxy;
}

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
    return gdc::Function(Unbound(), gdc::State{copy.sentinal, copy.revision});
}

} // namespace gd::convert
