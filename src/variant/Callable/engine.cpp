// The table of functions handed to the engine and the callable callbacks that reach them.
#include "variant/Callable/engine.h"

#include "internal/cleanup/cleanup.h"
#include "internal/convert/callable.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/host.h"
#include "internal/threadsafe/threadsafe.h"

#include <array>
#include <cstring>
#include <exception>

namespace gd::Callable {

namespace {

// Lets the engine call C++ targets by handle. Make stores an Entry in a process-wide table and
// gives the engine a callable carrying the handle; the On callbacks then look that handle up to
// call, compare, hash, print or free it. OnCall goes through CallChecked, which checks the
// argument count and takes either the target's direct path or CallThroughValues. In the other
// direction, FromEngine turns an engine callable into a Function, recovering the original where
// the entry recorded one. Keep wraps an EngineCallable as a Function that owns it.
struct Entry {
    std::shared_ptr<const Target> target;
    // Set only for comparable callables. It is what OnCompare and OnHash use as identity and what
    // FromEngine hands back; without it a callable equals only its own handle.
    std::optional<Function> id;
};

using Table = gd::threadsafe::Handles<std::shared_ptr<const Entry>, gdx::FunctionID>;

// The table outlives every engine copy released at exit: its owner is constructed before every
// other static of the library's image, so destroyed after all of them. It then goes with the
// image, rather than being left behind at each unload, once no engine copy is left: a target
// still held could name what the engine has already freed, and is better kept.
struct CallablesOwner {
    Table* table = new Table();
    CallablesOwner() = default;
    CallablesOwner(const CallablesOwner&) = delete;
    CallablesOwner& operator=(const CallablesOwner&) = delete;
    ~CallablesOwner() {
        // Stays true when the table has no entries to visit. A null entry does not count as held.
        bool empty = true;
        table->All([&](const std::shared_ptr<const Entry>& entry) {
            empty = entry == nullptr;
            return empty;
        });
        if (empty) {
            delete table;
        }
    }
};
[[gnu::init_priority(101)]] CallablesOwner callables;

Table& Callables() {
    return *callables.table;
}

// The returned pointer shares ownership, so a callable freed during its own call still finishes on
// a live target. Callers must test for null, which stands for an unknown handle.
std::shared_ptr<const Entry> Lookup(gdx::FunctionID handle) {
    return Callables().Get(handle);
}

// The two numbers depend on the type: invalid_argument carries the argument's zero-based index and
// the wanted type, while the count errors carry 0 and the parameter count.
void WriteError(gdx::CallError* error, gdx::CallErrorType type, std::int32_t argument,
                std::int32_t expected) noexcept {
    if (error != nullptr) {
        *error = gdx::CallError{type, argument, expected};
    }
}

void WriteNil(gdx::Variant* result) noexcept {
    if (result != nullptr) {
        // Overwrites without destroying, so the slot must not own a value when this runs.
        std::memset(static_cast<void*>(result), 0, sizeof *result);
    }
}

// Arguments up to this many are converted without touching the heap.
constexpr std::size_t kInlineArguments = 16;

// Takes over out. With a result slot the bytes are moved there and out must not be destroyed
// afterwards; without one, nobody else would release the value, so it is destroyed here.
void Deliver(gdx::Variant& out, gdx::Variant* result, gdx::CallError* error) {
    if (result != nullptr) {
        std::memcpy(static_cast<void*>(result), &out, sizeof out);
    } else {
        gd::convert::Destroy(out);
    }
    WriteError(error, gdx::call_error::ok, 0, 0);
}

// The way of variadic targets and library Functions: every argument as a dynamic value. Kept out
// of line, so the direct way does not set up its sixteen values.
[[gnu::noinline]] void CallThroughValues(const Target& target, gdx::Variant* result, gdx::Int count,
                                         const gdx::Variant* const* arguments,
                                         gdx::CallError* error) {
    const auto total = static_cast<std::size_t>(count);
    std::array<gd::Any, kInlineArguments> inline_buffer;
    std::vector<gd::Any> heap_buffer;
    // The span covers exactly the arguments passed, not all sixteen slots, because the target
    // reads the argument count from its size. With 3 arguments it spans 3 inline values; with 17
    // it is replaced by the heap buffer.
    std::span<gd::Any> buffer(inline_buffer.data(), std::min(total, kInlineArguments));
    if (total > kInlineArguments) {
        heap_buffer.resize(total);
        buffer = heap_buffer;
    }
    for (std::size_t i = 0; i < total; ++i) {
        // Arguments past the last parameter reuse that parameter's converter, which serves the
        // variadic tail. With 3 parameters and 5 arguments the indices are 0, 1, 2, 2, 2.
        const std::size_t parameter = std::min(
            i, static_cast<std::size_t>(target.parameters > 0 ? target.parameters - 1 : 0));
        // A null argument array or a null entry in it is read as a nil variant.
        const gdx::Variant empty{};
        const gdx::Variant& raw =
            arguments != nullptr && arguments[i] != nullptr ? *arguments[i] : empty;
        gd::Result<gd::Any> converted = target.converters[parameter](raw);
        if (!converted) {
            WriteError(error, gdx::call_error::invalid_argument, static_cast<std::int32_t>(i),
                       static_cast<std::int32_t>(target.types[parameter]));
            return;
        }
        buffer[i] = std::move(converted).value();
    }
    gdx::Variant out = target.call(buffer);
    Deliver(out, result, error);
}

void CallChecked(const Target& target, gdx::Variant* result, gdx::Int count,
                 const gdx::Variant* const* arguments, gdx::CallError* error) {
    // Runs before the count checks, so a simple target accepts any number of arguments. The
    // variant it returns is dropped without Destroy, so it must own nothing, as with the nil one
    // FromFunction supplies.
    if (target.simple) {
        target.call({});
        WriteNil(result);
        WriteError(error, gdx::call_error::ok, 0, 0);
        return;
    }
    const auto expected = static_cast<std::int32_t>(target.parameters);
    // The variadic tail counts as one parameter but may be empty. With 3 parameters a variadic
    // target accepts 2 or more arguments, and any other target exactly 3.
    const std::int64_t fixed = target.variadic ? target.parameters - 1 : target.parameters;
    if (!target.variadic && count > target.parameters) {
        WriteError(error, gdx::call_error::too_many_arguments, 0, expected);
        return;
    }
    if (count < fixed) {
        WriteError(error, gdx::call_error::too_few_arguments, 0, expected);
        return;
    }
    if (!target.direct) {
        CallThroughValues(target, result, count, arguments, error);
        return;
    }
    // When direct answers false it must have set this to the index of the argument that did not
    // convert, since the index also selects the type reported.
    std::int32_t failed = 0;
    gdx::Variant out{};
    if (!target.direct(arguments, out, failed)) {
        WriteError(error, gdx::call_error::invalid_argument, failed,
                   static_cast<std::int32_t>(target.types[static_cast<std::size_t>(failed)]));
        return;
    }
    Deliver(out, result, error);
}

void OnCall(gdx::FunctionID handle, gdx::Variant* result, gdx::Int count,
            const gdx::Variant* const* arguments, gdx::CallError* error) {
    // An abort leaves the engine an error and a nil result, never a success.
    const bool finished = gd::cleanup::Recover([&] {
        std::shared_ptr<const Entry> entry = Lookup(handle);
        if (entry == nullptr || entry->target == nullptr) {
            gd::Fail("call of a freed or unknown callable");
        }
        // Caught inside Recover, so a mismatch counts as finished and its invalid_argument error
        // is not overwritten by the invalid_method below. Mismatches come from targets that
        // convert while being called, such as those made by FromFunction.
        try {
            CallChecked(*entry->target, result, count, arguments, error);
        } catch (const detail::ArgumentMismatch& mismatch) {
            // The engine's own error names the argument and the type it should have had.
            WriteNil(result);
            WriteError(error, gdx::call_error::invalid_argument,
                       static_cast<std::int32_t>(mismatch.position()),
                       static_cast<std::int32_t>(mismatch.expected()));
        }
    });
    if (!finished) {
        WriteNil(result);
        WriteError(error, gdx::call_error::invalid_method, 0, 0);
    }
}

gdx::Bool OnValidation(gdx::FunctionID handle) {
    const std::shared_ptr<const Entry> entry = Lookup(handle);
    return entry != nullptr && entry->target != nullptr ? 1 : 0;
}

void OnFree(gdx::FunctionID handle) {
    // Zero and handles already gone are ignored, so a repeated free does nothing. Del drops only
    // the table's share; a call in progress holds its own.
    if (handle != 0 && Lookup(handle) != nullptr) {
        Callables().Del(handle);
    }
}

std::uint32_t Mix(std::uint64_t value) noexcept {
    return static_cast<std::uint32_t>(detail::MixBits(value));
}

// Callables with an identity hash by it; the others by their handle, so they do not collide.
std::uint32_t OnHash(gdx::FunctionID handle) {
    const std::shared_ptr<const Entry> entry = Lookup(handle);
    const std::uint64_t seed = gd::cleanup::Environment().callablesHash;
    if (entry != nullptr && entry->id.has_value()) {
        return Mix(seed ^ static_cast<std::uint64_t>(entry->id->Hash()));
    }
    // The multiplier is odd, so different handles give different 64-bit values and only the cut to
    // 32 bits can make two hashes equal. Adding 1 keeps handle 0 from reducing to the bare seed.
    return Mix(seed + 0x9e3779b97f4a7c15ULL * (static_cast<std::uint64_t>(handle) + 1));
}

gdx::Bool OnCompare(gdx::FunctionID a, gdx::FunctionID b) {
    // A handle equals itself even after its entry is gone, which keeps equality reflexive.
    if (a == b) {
        return 1;
    }
    const std::shared_ptr<const Entry> left = Lookup(a);
    const std::shared_ptr<const Entry> right = Lookup(b);
    return left != nullptr && right != nullptr && left->id.has_value() && right->id.has_value() &&
                   *left->id == *right->id
               ? 1
               : 0;
}

// A strict order agreeing with Compare: by hash, then by handle for distinct callables.
gdx::Bool OnLessThan(gdx::FunctionID a, gdx::FunctionID b) {
    // Equal callables can have different handles. If 5 and 9 hold the same Function their hashes
    // match, and without this test the handle comparison would order 5 before 9.
    if (OnCompare(a, b) != 0) {
        return 0;
    }
    const std::uint32_t left = OnHash(a);
    const std::uint32_t right = OnHash(b);
    if (left != right) {
        return left < right ? 1 : 0;
    }
    return a < b ? 1 : 0;
}

gdx::String OnStringify(gdx::FunctionID handle, gdx::CallError* error) {
    const std::shared_ptr<const Entry> entry = Lookup(handle);
    // An unknown handle still yields text and an ok status, so printing a freed callable is not an
    // error.
    std::string text = "<invalid Value>";
    if (entry != nullptr && entry->target != nullptr) {
        text = "<" + entry->target->name + " Value>";
    }
    WriteError(error, gdx::call_error::ok, 0, 0);
    return gdx::Host.Strings.Decode.UTF8(text);
}

gdx::Int OnArgumentCount(gdx::FunctionID handle, gdx::CallError* error) {
    const std::shared_ptr<const Entry> entry = Lookup(handle);
    if (entry == nullptr || entry->target == nullptr) {
        WriteError(error, gdx::call_error::invalid_method, 0, 0);
        return 0;
    }
    WriteError(error, gdx::call_error::ok, 0, 0);
    // A variadic tail is included as one parameter.
    return entry->target->parameters;
}

// Its initialiser fills in the callbacks while the image loads, before any explicit call to
// InstallCallbacks. A later call only assigns the same pointers again.
const bool installedAtLoad = [] {
    InstallCallbacks();
    return true;
}();

std::shared_ptr<const Target> FromFunction(const Function& function) {
    auto target = std::make_shared<Target>();
    if (function.IsNil()) {
        // The zero function does nothing, whatever it is called with.
        target->simple = true;
        target->name = "Nil";
        target->call = [](std::span<const gd::Any>) { return gdx::Variant{}; };
        return target;
    }
    target->parameters = function.ParameterCount();
    // The engine-facing side accepts anything: each argument passes as an Any, and conversion to
    // the real parameter types is left to Function::Call, whose ArgumentMismatch OnCall turns into
    // the engine's error.
    target->types.assign(static_cast<std::size_t>(target->parameters), gd::Type::Nil);
    target->converters.assign(static_cast<std::size_t>(target->parameters),
                              &detail::ConvertArgument<gd::Any>);
    target->name = function.Name();
    // The captured copy keeps the Function's proxy alive for as long as the target exists.
    target->call = [function](std::span<const gd::Any> arguments) {
        const gd::Any result = function.Call(arguments);
        gd::convert::Owned out = gd::convert::PutAny(result);
        // An object result needs this extra step while out still owns the variant, so it must come
        // before the release.
        if (const auto object = result.TryGet<gd::gdreference::Object>()) {
            gd::internal::HandOverInVariant(*object);
        }
        // For the engine's result slot.
        return out.release();
    };
    return target;
}

} // namespace

Function FromEngine(const gdx::Callable& raw) {
    if (raw.raw[0] == 0 && raw.raw[1] == 0) {
        return Nil;
    }
    // A handle of the library's own leads back to the Function it was made from, so a comparable
    // callable that passes through the engine returns equal to the original. An entry without an
    // id falls through and is wrapped like any other engine callable.
    if (const gdx::FunctionID handle = gdx::Host.Callables.Lookup(raw); handle != 0) {
        if (const std::shared_ptr<const Entry> entry = Lookup(handle);
            entry != nullptr && entry->id.has_value()) {
            return *entry->id;
        }
    }
    const gd::convert::Owned holder = gd::convert::FromNative(gd::Type::Callable, raw);
    // A null Callable need not be all zero bits: the engine's own test tells.
    if (!gdx::Host.Variants.Bool(holder.raw())) {
        return Nil;
    }
    return gd::convert::EngineFunction(holder.raw());
}

void InstallCallbacks() noexcept {
    (void)installedAtLoad;
    auto& on = gdx::On.Callables;
    on.Call = &OnCall;
    on.Validation = &OnValidation;
    on.Free = &OnFree;
    on.Hash = &OnHash;
    on.Compare = &OnCompare;
    on.LessThan = &OnLessThan;
    on.Stringify = &OnStringify;
    on.ArgumentCount = &OnArgumentCount;
}

bool Holds(gdx::FunctionID handle) noexcept {
    return OnValidation(handle) != 0;
}

EngineCallable& EngineCallable::operator=(EngineCallable&& other) noexcept {
    // Without this test, assigning an object to itself would destroy the callable and then keep
    // the emptied value.
    if (this != &other) {
        Reset();
        // Leaves other with zero bits, which Reset treats as holding nothing, so the callable is
        // not destroyed twice.
        raw_ = std::exchange(other.raw_, {});
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

void EngineCallable::Reset() noexcept {
    // Destroys only this copy of the callable; the table entry is removed by OnFree. Zeroing the
    // bits afterwards makes a second Reset harmless.
    if (raw_.raw[0] != 0 || raw_.raw[1] != 0) {
        gd::convert::DestroyNative(gd::Type::Callable, &raw_);
        raw_ = {};
    }
    handle_ = 0;
}

gd::convert::Owned EngineCallable::ToVariant() const {
    return gd::convert::FromNative(gd::Type::Callable, raw_);
}

EngineCallable Make(std::shared_ptr<const Target> target, std::optional<Function> id) {
    auto entry = std::make_shared<const Entry>(Entry{std::move(target), std::move(id)});
    // Registered before Create, because the engine's callable carries this handle and the
    // callbacks must be able to find it.
    const gdx::FunctionID handle = Callables().New(std::move(entry));
    EngineCallable made;
    try {
        gdx::Host.Callables.Create(handle, 0, &made.raw_);
    } catch (...) {
        // No callable was created to bring a later OnFree, so the entry has to be removed here or
        // it would stay in the table.
        Callables().Del(handle);
        throw;
    }
    made.handle_ = handle;
    return made;
}

namespace {

// What a kept Function asks of the engine goes to a Function over its Callable, made per
// question: the engine's copy it reads lives in a tracked handle released by the sweep.
class KeptProxy final : public Proxy {
public:
    explicit KeptProxy(EngineCallable callable) noexcept : callable_(std::move(callable)) {}

    const EngineCallable& callable() const noexcept { return callable_; }

    // The State argument goes unused in these overrides: the callable lives in the proxy itself,
    // which is why Keep pairs it with a zero State.
    std::int64_t ParameterCount(const State&) const override { return Engine().ParameterCount(); }
    std::vector<gd::Any> Bound(const State&) const override { return Engine().Bound(); }
    Function Bind(const State&, std::span<const gd::Any> arguments) const override {
        return Engine().Bind(arguments);
    }
    gd::Any Call(const State&, std::span<const gd::Any> arguments) const override {
        return Engine().Call(arguments);
    }
    std::string Name(const State&) const override { return Engine().Name(); }

private:
    Function Engine() const {
        const gd::convert::Owned holder = callable_.ToVariant();
        return gd::convert::EngineFunction(holder.raw());
    }

    EngineCallable callable_;
};

} // namespace

Function Keep(EngineCallable callable) {
    if (callable.raw().raw[0] == 0 && callable.raw().raw[1] == 0) {
        return Nil;
    }
    // Each Keep makes a new proxy, and Functions compare by proxy, so two Keeps of the same engine
    // callable are unequal while copies of one result are equal.
    return Function(std::make_shared<const KeptProxy>(std::move(callable)), State{});
}

// Answers null for Nil and for Functions not made by Keep. The pointer reaches into the proxy, so
// it is valid only while some copy of the Function is alive.
const gdx::Callable* KeptCallable(const Function& function) noexcept {
    const auto* kept = dynamic_cast<const KeptProxy*>(function.proxy().get());
    return kept != nullptr ? &kept->callable().raw() : nullptr;
}

// Records no id, so two callables made from one Function are unequal to the engine, and FromEngine
// cannot recover the Function.
EngineCallable NewCallable(const Function& function) {
    return Make(FromFunction(function));
}

// Passes the Function as the id too, so callables made from equal Functions compare equal and hash
// alike under different handles.
EngineCallable NewComparableCallable(const Function& function) {
    return Make(FromFunction(function), function);
}

} // namespace gd::Callable
