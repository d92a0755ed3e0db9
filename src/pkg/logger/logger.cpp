// The node logger's line format, the caller's class and method, and the wall clock.
#include "pkg/logger/logger.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace pkg::logger {

namespace {

constexpr int kColorMessage = 36;
constexpr int kColorOrigin = 32;
constexpr int kColorDetail = 37;
// Each coloured part ends by restoring the terminal's colour, so nothing after it is tinted.
constexpr std::string_view kColorEnd = "\x1b[0m";

constexpr std::string_view kNilError = "NIL ERROR PASSED TO LOGGER";

void AppendNumber(std::string& out, long long number) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void AppendColorStart(std::string& out, int color) {
    const char sequence[] = {'\x1b', '[', static_cast<char>('0' + color / 10 % 10),
                             static_cast<char>('0' + color % 10), 'm'};
    out.append(sequence, sizeof sequence);
}

void AppendColored(std::string& out, int color, std::string_view text) {
    AppendColorStart(out, color);
    out += text;
    out += kColorEnd;
}

// The colour of a named level; 0 for levels between the names.
int LevelColor(Level level) noexcept {
    switch (level) {
    case Level::Debug:
        return 35;
    case Level::Info:
        return 32;
    case Level::Warn:
        return 33;
    case Level::Error:
        return 31;
    }
    return 0;
}

void AppendLevelName(std::string& out, Level level) {
    const int value = static_cast<int>(level);
    std::string_view name = "ERROR";
    int base = static_cast<int>(Level::Error);
    if (value < static_cast<int>(Level::Info)) {
        name = "DEBUG";
        base = static_cast<int>(Level::Debug);
    } else if (value < static_cast<int>(Level::Warn)) {
        name = "INFO";
        base = static_cast<int>(Level::Info);
    } else if (value < static_cast<int>(Level::Error)) {
        name = "WARN";
        base = static_cast<int>(Level::Warn);
    }
    out += name;
    if (value != base) {
        out += value > base ? '+' : '-';
        AppendNumber(out, value > base ? value - base : base - value);
    }
}

LineTime WallClock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const auto since_second = now - std::chrono::system_clock::from_time_t(seconds);
    long long micros = std::chrono::duration_cast<std::chrono::microseconds>(since_second).count();
    if (micros < 0) {
        micros = 0;
    }
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(micros % 1000000)};
}

void WriteStandardOutput(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Skips a bracketed run starting at `text[i]` (one of "<([{"), returning the index after it.
std::size_t SkipBalanced(std::string_view text, std::size_t i) noexcept {
    int depth = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<' || c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == '>' || c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                return i + 1;
            }
        }
    }
    return text.size();
}

// The name without its template arguments: "Pool<int>" gives "Pool".
std::string_view WithoutTemplateArguments(std::string_view name) noexcept {
    const std::size_t angle = name.find('<');
    return angle == std::string_view::npos ? name : name.substr(0, angle);
}

bool IsTypeName(std::string_view name) noexcept {
    return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

} // namespace

std::string LevelName(Level level) {
    std::string name;
    AppendLevelName(name, level);
    return name;
}

Origin ParseFunctionName(std::string_view function) noexcept {
    // Drop the compiler's note on template arguments: " [with T = int]".
    const std::size_t note = function.find(" [with ");
    if (note != std::string_view::npos) {
        function = function.substr(0, note);
    }
    if (function.find("<lambda") != std::string_view::npos ||
        function.find("{lambda") != std::string_view::npos ||
        function.find("(anonymous class)") != std::string_view::npos) {
        return {};
    }
    // The parameter list is the first '(' outside template arguments; the qualified name is
    // the blank-separated word before it. Anything after the list other than qualifiers
    // ("const", "noexcept") means a function nested inside another.
    std::size_t start = 0;
    std::size_t i = 0;
    std::size_t open = std::string_view::npos;
    while (i < function.size()) {
        const char c = function[i];
        if (c == '<') {
            // "operator<" and friends aside, '<' opens template arguments.
            i = SkipBalanced(function, i);
            continue;
        }
        if (c == ' ') {
            start = i + 1;
        } else if (c == '(') {
            open = i;
            break;
        }
        ++i;
    }
    if (open == std::string_view::npos) {
        return {};
    }
    const std::size_t close = SkipBalanced(function, open);
    if (function.substr(close).find("::") != std::string_view::npos) {
        return {};
    }
    const std::string_view qualified = function.substr(start, open - start);
    // The last two "::" parts, stepping over template arguments.
    std::string_view owner_part;
    bool qualified_name = false;
    std::size_t part_start = 0;
    for (std::size_t j = 0; j < qualified.size();) {
        if (qualified[j] == '<') {
            j = SkipBalanced(qualified, j);
            continue;
        }
        if (qualified.compare(j, 2, "::") == 0) {
            owner_part = qualified.substr(part_start, j - part_start);
            qualified_name = true;
            j += 2;
            part_start = j;
            continue;
        }
        ++j;
    }
    const std::string_view method = qualified.substr(part_start);
    if (!qualified_name) {
        return {{}, method};
    }
    const std::string_view owner = WithoutTemplateArguments(owner_part);
    if (!IsTypeName(owner)) {
        return {{}, method};
    }
    return {owner, method};
}

std::string_view ModuleRoot() noexcept {
    static const std::string_view root = [] {
        const std::string_view self = std::source_location::current().file_name();
        constexpr std::string_view kSelf = "src/pkg/logger/logger.cpp";
        if (self.size() < kSelf.size() || self.substr(self.size() - kSelf.size()) != kSelf) {
            return std::string_view{};
        }
        std::string_view prefix = self.substr(0, self.size() - kSelf.size());
        if (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\')) {
            prefix.remove_suffix(1);
        }
        return prefix;
    }();
    return root;
}

void Value::Write(gd::json::Writer& out) const {
    std::visit(
        [&](const auto& value) {
            using Type = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Type, std::nullptr_t>) {
                out.Null();
            } else if constexpr (std::is_same_v<Type, bool>) {
                out.Bool(value);
            } else if constexpr (std::is_same_v<Type, std::int64_t>) {
                out.Integer(value);
            } else if constexpr (std::is_same_v<Type, std::uint64_t>) {
                out.Unsigned(value);
            } else if constexpr (std::is_same_v<Type, double>) {
                // JSON has no NaN or infinity; naming them keeps the record instead of losing it.
                if (std::isnan(value)) {
                    out.String("NaN");
                } else if (std::isinf(value)) {
                    out.String(value > 0 ? "+Inf" : "-Inf");
                } else {
                    out.Float64(value);
                }
            } else {
                out.String(value);
            }
        },
        value_);
}

Handler::Handler(std::string func_name, Options options)
    : func_name_(std::move(func_name)), options_(std::move(options)),
      attribute_writer_(attributes_, "  ") {}

bool Handler::AppendAttributes(std::span<const Attr> attrs) {
    // Sorted by key; of equal keys only the last given is kept. An insertion sort keeps equal
    // keys in their given order and needs no buffer for the usual handful of attributes.
    order_.clear();
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        std::size_t place = order_.size();
        order_.push_back(i);
        while (place > 0 && attrs[i].key < attrs[order_[place - 1]].key) {
            order_[place] = order_[place - 1];
            --place;
        }
        order_[place] = i;
    }
    attributes_.clear();
    attribute_writer_.Reset();
    attribute_writer_.BeginObject();
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (i + 1 < order_.size() && attrs[order_[i + 1]].key == attrs[order_[i]].key) {
            continue;
        }
        attribute_writer_.Key(attrs[order_[i]].key);
        attrs[order_[i]].value.Write(attribute_writer_);
    }
    attribute_writer_.EndObject();
    return attribute_writer_.ok();
}

void Handler::Handle(Level level, const Message& message, std::span<const Attr> attrs) {
    const LineTime time = options_.clock ? options_.clock() : WallClock();
    std::lock_guard<std::mutex> guard(lock_);
    if (!attrs.empty() && !AppendAttributes(attrs)) {
        return;
    }
    line_.clear();
    char clock[16] = {'0', '0', ':', '0', '0', ':', '0', '0',
                      '.', '0', '0', '0', '0', '0', '0', ' '};
    const auto two = [&](int at, int value) {
        clock[at] = static_cast<char>('0' + value / 10 % 10);
        clock[at + 1] = static_cast<char>('0' + value % 10);
    };
    two(0, time.hour);
    two(3, time.minute);
    two(6, time.second);
    for (int digit = 14, value = time.microsecond; digit >= 9; --digit, value /= 10) {
        clock[digit] = static_cast<char>('0' + value % 10);
    }
    line_.append(clock, sizeof clock);

    const int color = LevelColor(level);
    if (color != 0) {
        AppendColorStart(line_, color);
    }
    AppendLevelName(line_, level);
    if (color != 0) {
        line_ += kColorEnd;
    }
    line_ += ' ';

    AppendColored(line_, kColorMessage, message.text);
    line_ += ' ';

    AppendColorStart(line_, kColorOrigin);
    line_ += func_name_;
    // Records of a logger mostly come from one call site at a time: parse a name once.
    const std::string_view function = message.where.function;
    if (function != cached_function_) {
        cached_function_.assign(function);
        cached_origin_ = ParseFunctionName(cached_function_);
    }
    const Origin origin = cached_origin_;
    if (!origin.type.empty()) {
        line_ += " > ";
        line_ += origin.method;
    }
    line_ += kColorEnd;
    line_ += ' ';

    AppendColorStart(line_, kColorDetail);
    const std::string_view root = ModuleRoot();
    std::string_view file = message.where.file;
    if (root.empty()) {
        line_ += file;
    } else {
        for (std::size_t found; (found = file.find(root)) != std::string_view::npos;) {
            line_ += file.substr(0, found);
            file.remove_prefix(found + root.size());
        }
        line_ += file;
    }
    line_ += ':';
    AppendNumber(line_, message.where.line);
    line_ += kColorEnd;
    line_ += ' ';

    if (!attrs.empty()) {
        // The object without its outer braces, each key on its own indented line.
        std::string_view body = attributes_;
        if (body.starts_with("{\n")) {
            body.remove_prefix(2);
        }
        if (body.ends_with("\n}")) {
            body.remove_suffix(2);
        }
        AppendColorStart(line_, kColorDetail);
        line_ += '\n';
        line_ += body;
        line_ += kColorEnd;
    }
    line_ += '\n';
    if (options_.output) {
        options_.output(line_);
    } else {
        WriteStandardOutput(line_);
    }
}

Logger::Logger() : handler_(std::make_shared<Handler>("root", Options{})) {}

void Logger::LogAttrs(Level level, Message message, std::span<const Attr> attrs) {
    if (!Enabled(level)) {
        return;
    }
    handler_->Handle(level, message, attrs);
}

void Logger::Err(std::string_view operation, std::string_view error_text, Where where) {
    const Attr attrs[] = {{"err", error_text}};
    LogAttrs(Level::Error, Message(operation, where), attrs);
}

void Logger::Err(std::string_view operation, const gd::Error& error,
                 const std::source_location& location) {
    Err(operation, std::string_view(error.message()), Where(location));
}

void Logger::Err(std::string_view operation, const gd::Error* error,
                 const std::source_location& location) {
    Err(operation, error != nullptr ? std::string_view(error->message()) : kNilError,
        Where(location));
}

void Logger::Err(std::string_view operation, std::string_view error_text,
                 const std::source_location& location) {
    Err(operation, error_text, Where(location));
}

const std::string& Logger::FuncName() const noexcept {
    return handler_->func_name();
}

Logger NewNodeLog(const std::source_location& location) {
    const Origin origin = ParseFunctionName(location.function_name());
    return NewNodeLog(origin.type.empty() ? std::string_view("root") : origin.type);
}

Logger NewNodeLog(std::string_view class_name, Options options) {
    return Logger(std::make_shared<Handler>(std::string(class_name), std::move(options)));
}

} // namespace pkg::logger
