// The boundary tests' own engine stub.
#include "stub_engine.h"

#include "internal/gdextension/engine.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace stub {

namespace {

// Plays the engine's side of the extension interface and keeps what it is told in one shared
// State. Load hands GetProcAddress to the code under test, which looks up functions by name and
// gets an implementation, null for a name marked missing, or Trap. The implementations record
// their calls and arguments here, and some take their answers from fields a test sets beforehand.
// Strings and names are handles into a table of texts, which TextOf resolves. Reset has to run
// between tests, or counters, handles and blocks carry over.
State current;

// Engine functions named only for the look-up; a test that reaches one has gone astray.
void Trap() {
    ADD_FAILURE() << "an interface function the stub does not implement was called";
}

// Pointers the per-type look-ups answer: distinct per table and type, null for some types.
template <typename Function>
Function Synthetic(int table, VariantType type) {
    // Types 0, 5, 10 and so on get null, so callers meet both outcomes. Otherwise the table and
    // type form the address: table 2 with type 3 gives 0x102030. These addresses hold no code and
    // may only be compared.
    if (type % 5 == 0) {
        return nullptr;
    }
    return reinterpret_cast<Function>(
        static_cast<std::uintptr_t>(0x100000 + table * 0x1000 + type * 0x10));
}

// The handle is the table size after the insertion, so the first text gets 1 and 0 never names a
// text. Equal texts are not merged and receive separate handles. Both vectors grow together, so
// static_names[handle - 1] belongs to the same text.
std::uint64_t AddText(const char* text, bool is_static = false) {
    current.texts.emplace_back(text != nullptr ? text : "");
    current.static_names.push_back(is_static);
    return current.texts.size();
}

// Keeps a null argument distinguishable from an empty string in the reports.
std::optional<std::string> Optional(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

extern "C" {

void* MemAlloc(std::size_t bytes) {
    // malloc may answer null for zero bytes, so at least one byte is requested.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    current.live_blocks.insert(block);
    ++current.allocations;
    return block;
}
// The old address leaves the set before realloc can invalidate it, and the new one enters even if
// the block did not move. Neither allocations nor releases changes, so a resize does not disturb a
// test's count of frees.
void* MemRealloc(void* address, std::size_t bytes) {
    current.live_blocks.erase(address);
    void* block = std::realloc(address, bytes);
    current.live_blocks.insert(block);
    return block;
}
void MemFree(void* address) {
    // Erasing from the set doubles as the ownership check. A foreign or already freed address
    // fails the test and returns before std::free, and it is not counted as a release.
    if (current.live_blocks.erase(address) == 0) {
        ADD_FAILURE() << "mem_free of a block the engine did not hand out";
        return;
    }
    ++current.releases;
    std::free(address);
}

void PrintError(const char* description, const char* message, const char* function,
                const char* file, std::int32_t line, Bool notify) {
    // The leading flag separates the two kinds of report: false for errors, true for warnings.
    current.reports.push_back({false, Optional(description), Optional(message), Optional(function),
                               Optional(file), line, notify});
}
void PrintWarning(const char* description, const char* message, const char* function,
                  const char* file, std::int32_t line, Bool notify) {
    current.reports.push_back({true, Optional(description), Optional(message), Optional(function),
                               Optional(file), line, notify});
}

// The packed number holds one byte per part, so 0x040501 matches 4, 5 and 1. The texts are
// literals and stay valid after the call.
void GodotVersion(GodotVersion2* version) {
    *version = GodotVersion2{4,          5,        1,          0x040501,      "stable",
                             "official", "abc123", 1700000000, "4.5.1.stable"};
}

// Keeps the pointer and not a copy, so the callbacks must outlive any look at main_loop.
void RegisterMainLoop(ClassLibraryPtr library, const MainLoopCallbacks* callbacks) {
    current.main_loop = callbacks;
    current.main_loop_library = library;
}

VariantFromTypeConstructorFunc FromType(VariantType type) {
    return Synthetic<VariantFromTypeConstructorFunc>(1, type);
}
TypeFromVariantConstructorFunc ToType(VariantType type) {
    return Synthetic<TypeFromVariantConstructorFunc>(2, type);
}
// Only counts. The text stays in the table, so a destroyed handle can still be resolved.
void Destroy(TypePtr value) {
    std::uint64_t word = 0;
    std::memcpy(&word, value, sizeof word);
    ++current.destroyed_names;
}
// Unlike the synthetic look-ups, this one returns a real function for each type, because
// destructors do get called.
PtrDestructor Destructor(VariantType) {
    return &Destroy;
}
VariantGetInternalPtrFunc InternalGetter(VariantType type) {
    return Synthetic<VariantGetInternalPtrFunc>(3, type);
}
PtrIndexedSetter IndexedSetter(VariantType type) {
    return Synthetic<PtrIndexedSetter>(4, type);
}
PtrIndexedGetter IndexedGetter(VariantType type) {
    return Synthetic<PtrIndexedGetter>(5, type);
}
PtrKeyedSetter KeyedSetter(VariantType type) {
    return Synthetic<PtrKeyedSetter>(6, type);
}
PtrKeyedGetter KeyedGetter(VariantType type) {
    return Synthetic<PtrKeyedGetter>(7, type);
}
// The core level links builtin methods and constructors; they are never called here.
PtrBuiltInMethod BuiltinMethod(VariantType type, ConstStringNamePtr, Int) {
    return Synthetic<PtrBuiltInMethod>(8, type);
}
PtrConstructor Constructor(VariantType type, std::int32_t) {
    return Synthetic<PtrConstructor>(9, type);
}

void StringNameLatin1(UninitializedStringNamePtr destination, const char* text, Bool is_static) {
    // Only this path passes on the static flag. Texts added elsewhere are marked as not static.
    const std::uint64_t value = AddText(text, is_static != 0);
    std::memcpy(destination, &value, sizeof value);
}
// The names linking interns (the Object and GodotInstance tables are linked at the core level).
void StringNameUtf8(UninitializedStringNamePtr destination, const char* text, Int length) {
    // The text comes with a length and need not be terminated, while AddText expects a terminated
    // string, hence the copy.
    const std::string copy(text != nullptr ? text : "", static_cast<std::size_t>(length));
    const std::uint64_t value = AddText(copy.c_str());
    std::memcpy(destination, &value, sizeof value);
}
void StringLatin1(UninitializedStringPtr destination, const char* text) {
    const std::uint64_t value = AddText(text);
    std::memcpy(destination, &value, sizeof value);
}
// Supports only the length query, made with a null buffer, and counts each stored byte as one
// character.
Int StringToUtf32(ConstStringPtr self, char32_t* text, Int) {
    std::uint64_t value = 0;
    std::memcpy(&value, self, sizeof value);
    EXPECT_EQ(text, nullptr);
    return static_cast<Int>(TextOf(value).size());
}
const char32_t* StringIndexConst(ConstStringPtr self, Int index) {
    // One slot per thread: the returned pointer is good only until the next call on that thread,
    // so callers must read the character at once.
    static thread_local char32_t character;
    std::uint64_t value = 0;
    std::memcpy(&value, self, sizeof value);
    const std::string text = TextOf(value);
    // An index equal to the length is allowed and yields the terminating zero. For "ab", index 2
    // gives 0 and index 3 gives null.
    if (index < 0 || index > static_cast<Int>(text.size())) {
        return nullptr;
    }
    character = index == static_cast<Int>(text.size()) ? 0 : static_cast<char32_t>(text[index]);
    return &character;
}

ObjectPtr GlobalSingleton(ConstStringNamePtr name) {
    std::uint64_t value = 0;
    std::memcpy(&value, name, sizeof value);
    // Only "OS" exists. Other names give null, as for an unknown singleton.
    return TextOf(value) == "OS" ? reinterpret_cast<ObjectPtr>(os_object) : nullptr;
}
MethodBindPtr MethodBind(ConstStringNamePtr, ConstStringNamePtr method, Int hash) {
    current.bind_hashes.push_back(hash);
    std::uint64_t value = 0;
    std::memcpy(&value, method, sizeof value);
    // Hides the name's handle in the bind pointer, which PtrCall undoes: handle 7 becomes 0x1007
    // and leads back to text 7. The offset here and the one in PtrCall must stay equal.
    return reinterpret_cast<MethodBindPtr>(static_cast<std::uintptr_t>(0x1000 + value));
}
void PtrCall(MethodBindPtr bind, ObjectPtr object, const ConstTypePtr* arguments, TypePtr result) {
    ++current.ptrcalls;
    EXPECT_EQ(object, reinterpret_cast<ObjectPtr>(os_object));
    // An argument array is expected even for a method that takes no arguments.
    EXPECT_NE(arguments, nullptr);
    const std::string method = TextOf(reinterpret_cast<std::uintptr_t>(bind) - 0x1000);
    // Any method other than get_main_thread_id answers with the caller's thread. A test can make
    // the two ids equal or different to act as being on or off the main thread.
    const std::int64_t id =
        method == "get_main_thread_id" ? current.main_thread : current.caller_thread;
    std::memcpy(result, &id, sizeof id);
}

VariantPtr ArrayIndex(TypePtr, Int index) {
    if (index < 0 || index >= static_cast<Int>(current.array.size())) {
        return nullptr;
    }
    // Points into the shared state, so a write through it changes what later reads see.
    return &current.array[index];
}
VariantPtr ArrayIndexConst(ConstTypePtr, Int index) {
    // The array argument is ignored by ArrayIndex, so null will do.
    return ArrayIndex(nullptr, index);
}
// Saves the bytes, so a test can tell which values were destroyed and in what order.
void VariantDestroy(VariantPtr self) {
    Variant value;
    std::memcpy(&value, self, sizeof value);
    current.destroyed_variants.push_back(value);
}
// Ignores the key and overwrites the container itself with the value, so a test finds the value at
// the recorded target.
void VariantSetKeyed(VariantPtr self, ConstVariantPtr, ConstVariantPtr value, Bool* valid) {
    current.keyed_targets.push_back(self);
    std::memcpy(self, value, sizeof(Variant));
    *valid = 1;
}
// iter_state picks the case: 1 is a valid sequence with one element, 2 an invalid iteration,
// anything else a valid but empty one.
Bool IterInit(ConstVariantPtr, UninitializedVariantPtr iterator, Bool* valid) {
    std::memset(iterator, 0, sizeof(Iterator));
    *valid = current.iter_state == 2 ? 0 : 1;
    return current.iter_state == 1 ? 1 : 0;
}
Bool IterNext(ConstVariantPtr, VariantPtr, Bool* valid) {
    *valid = current.iter_state == 2 ? 0 : 1;
    // There is never a second element, so a loop over the stub ends after one pass at most.
    return 0;
}

void CallableCreate(UninitializedTypePtr callable, CallableCustomInfo2* info) {
    // Copied, so the caller's record need not outlive the call.
    current.callables.push_back(*info);
    std::memset(callable, 0, sizeof(Callable));
}
// One slot serves all keys, and the first mutable access creates it. Until then the const look-up
// below returns null, as for an absent key.
VariantPtr DictionaryIndex(TypePtr, ConstVariantPtr) {
    if (!current.dictionary_slot) {
        current.dictionary_slot = Variant{};
    }
    return &*current.dictionary_slot;
}
VariantPtr DictionaryIndexConst(ConstTypePtr, ConstVariantPtr) {
    return current.dictionary_slot ? &*current.dictionary_slot : nullptr;
}

void RegisterClass(ClassLibraryPtr, ConstStringNamePtr, ConstStringNamePtr,
                   const ClassCreationInfo5* info) {
    // The copy is shallow: pointers inside the record still refer to the caller's memory. The same
    // holds for methods and properties.
    current.classes.push_back(*info);
}
void RegisterMethod(ClassLibraryPtr, ConstStringNamePtr, const ClassMethodInfo* method) {
    current.methods.push_back(*method);
}
void RegisterProperty(ClassLibraryPtr, ConstStringNamePtr, const PropertyInfo* info,
                      ConstStringNamePtr, ConstStringNamePtr) {
    // Reads exactly one record, the one the pointer refers to, so a caller with several must pass
    // the right one.
    current.properties.push_back(*info);
}
void RegisterSignal(ClassLibraryPtr, ConstStringNamePtr, ConstStringNamePtr, const PropertyInfo*,
                    Int count) {
    // Only the count is kept. The argument records are not read, so their pointer may be null when
    // the count is 0.
    current.signal_counts.push_back(count);
}

} // extern "C"

// The erased pointer must be cast back to its true type before a call. Calling it through another
// type is undefined.
template <typename Function>
InterfaceFunctionPtr Erase(Function function) {
    return reinterpret_cast<InterfaceFunctionPtr>(function);
}

const std::map<std::string, InterfaceFunctionPtr>& Implemented() {
    // Built on the first look-up and kept for the whole run, as it holds nothing that Reset would
    // have to clear. A function left out of this table is answered with Trap.
    static const std::map<std::string, InterfaceFunctionPtr> functions{
        {"mem_alloc", Erase(&MemAlloc)},
        {"mem_realloc", Erase(&MemRealloc)},
        {"mem_free", Erase(&MemFree)},
        {"print_error_with_message", Erase(&PrintError)},
        {"print_warning_with_message", Erase(&PrintWarning)},
        {"get_godot_version2", Erase(&GodotVersion)},
        {"register_main_loop_callbacks", Erase(&RegisterMainLoop)},
        {"get_variant_from_type_constructor", Erase(&FromType)},
        {"get_variant_to_type_constructor", Erase(&ToType)},
        {"variant_get_ptr_destructor", Erase(&Destructor)},
        {"variant_get_ptr_internal_getter", Erase(&InternalGetter)},
        {"variant_get_ptr_indexed_setter", Erase(&IndexedSetter)},
        {"variant_get_ptr_indexed_getter", Erase(&IndexedGetter)},
        {"variant_get_ptr_keyed_setter", Erase(&KeyedSetter)},
        {"variant_get_ptr_keyed_getter", Erase(&KeyedGetter)},
        {"string_name_new_with_latin1_chars", Erase(&StringNameLatin1)},
        {"string_name_new_with_utf8_chars_and_len", Erase(&StringNameUtf8)},
        {"variant_get_ptr_builtin_method", Erase(&BuiltinMethod)},
        {"variant_get_ptr_constructor", Erase(&Constructor)},
        {"string_new_with_latin1_chars", Erase(&StringLatin1)},
        {"string_to_utf32_chars", Erase(&StringToUtf32)},
        {"string_operator_index_const", Erase(&StringIndexConst)},
        {"global_get_singleton", Erase(&GlobalSingleton)},
        {"classdb_get_method_bind", Erase(&MethodBind)},
        {"object_method_bind_ptrcall", Erase(&PtrCall)},
        {"array_operator_index", Erase(&ArrayIndex)},
        {"array_operator_index_const", Erase(&ArrayIndexConst)},
        {"variant_destroy", Erase(&VariantDestroy)},
        {"variant_set_keyed", Erase(&VariantSetKeyed)},
        {"variant_iter_init", Erase(&IterInit)},
        {"variant_iter_next", Erase(&IterNext)},
        {"callable_custom_create2", Erase(&CallableCreate)},
        {"dictionary_operator_index", Erase(&DictionaryIndex)},
        {"dictionary_operator_index_const", Erase(&DictionaryIndexConst)},
        {"classdb_register_extension_class5", Erase(&RegisterClass)},
        {"classdb_register_extension_class_method", Erase(&RegisterMethod)},
        {"classdb_register_extension_class_property", Erase(&RegisterProperty)},
        {"classdb_register_extension_class_signal", Erase(&RegisterSignal)},
    };
    return functions;
}

} // namespace

State& state() {
    return current;
}

void Reset() {
    // Frees what the test left behind while the addresses are still known, since the assignment
    // below drops the set. std::free is used directly because MemFree would erase from the set
    // during the loop.
    for (void* block : current.live_blocks) {
        std::free(block);
    }
    current = State{};
    gd::gdextension::ResetForTesting();
}

InterfaceFunctionPtr GetProcAddress(const char* name) {
    // Logged before the checks, so names that end up missing are listed too.
    current.looked_up.emplace_back(name);
    // Goes before the table, so a test can hide even an implemented function. The name has to be
    // added before Load runs.
    if (current.missing.count(name) != 0) {
        return nullptr;
    }
    const auto& implemented = Implemented();
    if (auto found = implemented.find(name); found != implemented.end()) {
        return found->second;
    }
    // Not null, so loading succeeds for functions the tests do not need, and only an actual call
    // fails the test.
    return &Trap;
}

Bool Load(Initialization* initialization) {
    // The library pointer is an arbitrary token, fit for comparison and not to be followed.
    return gd::gdextension::Load(&GetProcAddress, reinterpret_cast<ClassLibraryPtr>(0x7e57),
                                 initialization);
}

String MakeString(const std::string& text) {
    return String{AddText(text.c_str())};
}

std::string TextOf(std::uint64_t value) {
    if (value == 0 || value > current.texts.size()) {
        return {};
    }
    // Handles start at 1, so the index is one less. Zero and handles beyond the table were
    // answered with an empty text above.
    return current.texts[value - 1];
}

} // namespace stub
