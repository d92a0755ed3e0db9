// Error and warning reports into the engine's log.
#include "internal/base/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"

#include <cstring>

namespace gd::gdextension {

// Sends errors and warnings to the engine, which takes C strings rather than string views.
// fit_string makes a terminated copy of each text, in the caller's buffer when it fits and
// otherwise in engine memory, and sets allocated so that the owner knows what to free. Both
// logging functions go through Report and differ only in the engine function they hand it. Empty
// text becomes a null pointer, not an empty string.
const char* fit_string(std::string_view text, std::span<char> buffer, bool& allocated) {
    allocated = false;
    if (text.empty() || text.data() == nullptr) {
        return nullptr;
    }
    char* destination = buffer.data();
    // Equal sizes already overflow because the terminator needs a byte: a 100-byte buffer holds 99
    // characters, while 100 characters take a 101-byte block.
    if (text.size() >= buffer.size()) {
        destination = static_cast<char*>(engine.mem_alloc(text.size() + 1));
        if (destination == nullptr) {
            Fail("fit_string: the engine allocator failed");
        }
        allocated = true;
    }
    std::memcpy(destination, text.data(), text.size());
    destination[text.size()] = '\0';
    return destination;
}

namespace {

using PrintFunction = function::print_error_with_message;

// Frees whatever the texts took from the engine allocator, even when the report fails.
struct FittedTexts {
    char message_buffer[256];
    char description_buffer[100];
    char function_buffer[100];
    char file_buffer[100];
    bool allocated[4] = {false, false, false, false};
    const char* texts[4] = {nullptr, nullptr, nullptr, nullptr};

    // Texts without the flag are null or point into the buffers above, so freeing them would hand
    // the engine memory it never allocated.
    ~FittedTexts() {
        for (int i = 0; i < 4; ++i) {
            if (allocated[i]) {
                engine.mem_free(const_cast<char*>(texts[i]));
            }
        }
    }
};

void Report(PrintFunction print, std::string_view message, std::string_view description,
            std::string_view function, std::string_view file, std::int32_t line, bool notify) {
    FittedTexts fitted;
    fitted.texts[0] = fit_string(message, fitted.message_buffer, fitted.allocated[0]);
    fitted.texts[1] = fit_string(description, fitted.description_buffer, fitted.allocated[1]);
    fitted.texts[2] = fit_string(function, fitted.function_buffer, fitted.allocated[2]);
    fitted.texts[3] = fit_string(file, fitted.file_buffer, fitted.allocated[3]);
    // The engine takes the description before the message, the reverse of this function's own
    // parameters.
    print(fitted.texts[1], fitted.texts[0], fitted.texts[2], fitted.texts[3], line, notify ? 1 : 0);
}

} // namespace

void gd_log_error(std::string_view message, std::string_view description, std::string_view function,
                  std::string_view file, std::int32_t line, bool notify) {
    Report(engine.print_error_with_message, message, description, function, file, line, notify);
}

void gd_log_warning(std::string_view message, std::string_view description,
                    std::string_view function, std::string_view file, std::int32_t line,
                    bool notify) {
    Report(engine.print_warning_with_message, message, description, function, file, line, notify);
}

} // namespace gd::gdextension
