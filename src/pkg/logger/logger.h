// The per-node logger: levelled records printed as one coloured line on standard output.
#pragma once

#include "internal/base/result.h"
#include "internal/json/writer.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace pkg::logger {

// Any integer is a level; the named ones are printed in colour, others as the next lower
// name plus the difference ("INFO+2"). Levels below Debug are not printed.
enum class Level : int { Debug = -4, Info = 0, Warn = 4, Error = 8 };

// The name a level prints under, without colour: "INFO", "ERROR+1".
std::string LevelName(Level level);

// An attribute value: null, a boolean, an integer, a floating-point number or text. Text is
// borrowed for the duration of the logging call only.
class Value {
public:
    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool flag) noexcept : value_(flag) {}
    template <typename Integer>
    requires std::is_integral_v<Integer> &&(!std::is_same_v<Integer, bool>)&&(
        !std::is_same_v<Integer, char>)Value(Integer number) noexcept {
        if constexpr (std::is_signed_v<Integer>) {
            value_ = static_cast<std::int64_t>(number);
        } else {
            value_ = static_cast<std::uint64_t>(number);
        }
    }
    Value(double number) noexcept : value_(number) {}
    Value(float number) noexcept : value_(static_cast<double>(number)) {}
    Value(std::string_view text) noexcept : value_(text) {}
    Value(const char* text) noexcept : value_(std::string_view(text)) {}
    Value(const std::string& text) noexcept : value_(std::string_view(text)) {}
    Value(const gd::Error& error) noexcept : value_(std::string_view(error.message())) {}

    // Writes the value as JSON; NaN and infinities, which JSON cannot hold, as the texts
    // "NaN", "+Inf" and "-Inf".
    void Write(gd::json::Writer& out) const;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string_view>
        value_{nullptr};
};

struct Attr {
    std::string_view key;
    Value value;
};

// Where a record was logged. Made implicitly from the caller's std::source_location, or
// spelled out (tests, code that logs on behalf of its caller).
struct Where {
    std::string_view file;
    std::uint_least32_t line = 0;
    // The function as the compiler names it, e.g. "void pkg::level::GoLevel::WaveStart()".
    std::string_view function;

    Where() = default;
    Where(std::string_view file_name, std::uint_least32_t line_number,
          std::string_view function_name) noexcept
        : file(file_name), line(line_number), function(function_name) {}
    Where(const std::source_location& location) noexcept
        : file(location.file_name()), line(location.line()), function(location.function_name()) {}
};

// A message with the place of the logging call, captured by the default argument.
struct Message {
    std::string_view text;
    Where where;

    template <typename Text>
    requires std::is_convertible_v<const Text&, std::string_view>
    Message(const Text& message,
            const std::source_location& location = std::source_location::current())
    noexcept : text(message), where(location) {}
    Message(std::string_view message, Where place) noexcept : text(message), where(place) {}
};

// Hours (0-23), minutes, seconds and microseconds of local time.
struct LineTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

struct Options {
    // The time of a record; the local wall clock when empty.
    std::function<LineTime()> clock;
    // Receives each whole line, newline included; standard output when empty.
    std::function<void(std::string_view)> output;
};

// What a function name says about its place: the class of a method and the method's name.
struct Origin {
    std::string_view type;   // empty for free functions and functions nested in a method
    std::string_view method; // the function's own name
};
// Reads the compiler's function name: a method is a function whose qualifier is a type
// (types are capitalised here, namespaces are not); lambdas and local classes count as
// nested functions.
Origin ParseFunctionName(std::string_view function) noexcept;

// The project root as the compiler spells source paths, without the trailing separator;
// removed from every source path so that paths print relative to it ("/src/pkg/...").
std::string_view ModuleRoot() noexcept;

class Handler;

// A node's logger. Copies share one line writer, whose lock keeps lines whole.
class Logger {
public:
    // A logger for "root" on standard output.
    Logger();

    void Debug(Message message, std::initializer_list<Attr> attrs = {}) {
        Log(Level::Debug, message, attrs);
    }
    void Info(Message message, std::initializer_list<Attr> attrs = {}) {
        Log(Level::Info, message, attrs);
    }
    void Warn(Message message, std::initializer_list<Attr> attrs = {}) {
        Log(Level::Warn, message, attrs);
    }
    void Error(Message message, std::initializer_list<Attr> attrs = {}) {
        Log(Level::Error, message, attrs);
    }
    void Log(Level level, Message message, std::initializer_list<Attr> attrs = {}) {
        LogAttrs(level, message, std::span<const Attr>(attrs.begin(), attrs.size()));
    }
    void LogAttrs(Level level, Message message, std::span<const Attr> attrs);

    // An Error record naming the failed operation, with the error's text as "err". A null
    // error is still reported, as "NIL ERROR PASSED TO LOGGER".
    void Err(std::string_view operation, const gd::Error& error,
             const std::source_location& location = std::source_location::current());
    void Err(std::string_view operation, const gd::Error* error,
             const std::source_location& location = std::source_location::current());
    void Err(std::string_view operation, std::string_view error_text,
             const std::source_location& location = std::source_location::current());
    void Err(std::string_view operation, std::string_view error_text, Where where);

    bool Enabled(Level level) const noexcept { return static_cast<int>(level) >= -4; }
    // The class that made the logger, or "root".
    const std::string& FuncName() const noexcept;

private:
    friend Logger NewNodeLog(std::string_view, Options);
    explicit Logger(std::shared_ptr<Handler> handler) noexcept : handler_(std::move(handler)) {}

    std::shared_ptr<Handler> handler_;
};

// A logger for the class whose method makes it; "root" from a free or nested function.
Logger NewNodeLog(const std::source_location& location = std::source_location::current());
// A logger for the named class, as nodes make theirs in Ready; the options replace the clock
// and the output (tests, benchmarks).
Logger NewNodeLog(std::string_view class_name, Options options = {});

// Prints records as lines. One lock per handler keeps each line whole; the buffers are kept
// between records, so a warm logger does not allocate.
class Handler {
public:
    Handler(std::string func_name, Options options);

    void Handle(Level level, const Message& message, std::span<const Attr> attrs);
    const std::string& func_name() const noexcept { return func_name_; }

private:
    // False when an attribute cannot be written as JSON; the record is then dropped.
    // (Every Value can be written; the check guards later kinds of value.)
    bool AppendAttributes(std::span<const Attr> attrs);

    std::string func_name_;
    Options options_;
    std::mutex lock_;
    std::string line_;
    std::string attributes_;
    gd::json::Writer attribute_writer_;
    std::vector<std::size_t> order_;
    // The last function name seen and what it says; the origin points into the copy.
    std::string cached_function_;
    Origin cached_origin_;
};

} // namespace pkg::logger
