// The documentation file's small XML layout, decoded and encoded, and the preloaded records.
#include "internal/gdclass/documentation.h"

#include "classdb/Engine/extra.h"
#include "internal/base/hooks.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "variant/Callable/Callable.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace gd::gdclass::docgen {

namespace gdx = gd::gdextension;

namespace {

// One element of the document: name, attributes in order, text and children.
struct Element {
    // As ReadElement read it after the opening angle bracket. It is never empty in an element that
    // was read whole, which is why the closing-tag test can rely on it.
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Every piece of text directly inside the element, joined and unescaped, with the children's
    // own text left out: a body of x, a child and then y gives xy. White space is kept as written.
    std::string text;
    std::vector<Element> children;

    // The first attribute of that name wins, since repeated ones are all kept. An absent attribute
    // and an empty one both give the empty string, so callers cannot tell them apart.
    std::string Attribute(std::string_view key) const {
        for (const auto& [name, value] : attributes) {
            if (name == key) {
                return value;
            }
        }
        return {};
    }
    // The first child of that name, or null. The pointer leads into this element's children, so it
    // lasts only while the element lives and its list does not change.
    const Element* Child(std::string_view key) const {
        for (const Element& child : children) {
            if (child.name == key) {
                return &child;
            }
        }
        return nullptr;
    }
};

// A forward-only reader: each Next continues where the last one stopped, and a fault leaves the
// position somewhere inside the broken element, so reading must end there. It keeps only a view,
// so the text has to outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The next top-level element; nullopt at the end of the text (fault empty) or on a fault.
    std::optional<Element> Next(std::string& fault) {
        SkipMisc();
        if (position_ >= text_.size()) {
            return std::nullopt;
        }
        Element out;
        if (!ReadElement(out, fault)) {
            return std::nullopt;
        }
        return out;
    }

private:
    bool AtEnd() const noexcept { return position_ >= text_.size(); }
    // substr shortens a prefix that runs past the end, but throws when the position itself is past
    // the size. Each step that moves position_ therefore stops at text_.size() at the latest.
    bool Starts(std::string_view prefix) const noexcept {
        return text_.substr(position_, prefix.size()) == prefix;
    }
    void SkipSpace() {
        while (!AtEnd() && std::strchr(" \t\r\n", text_[position_]) != nullptr) {
            ++position_;
        }
    }
    // Spaces, comments, declarations and processing instructions between elements.
    void SkipMisc() {
        for (;;) {
            SkipSpace();
            std::string_view close;
            if (Starts("<!--")) {
                close = "-->";
            } else if (Starts("<?") || Starts("<!")) {
                close = ">";
            } else {
                return;
            }
            // An opener without its closer moves the position to the end of the text, so Next then
            // reports a plain end with an empty fault.
            const std::size_t end = text_.find(close, position_);
            position_ = end == std::string_view::npos ? text_.size() : end + close.size();
        }
    }
    static bool NameCharacter(char c) {
        // std::isalnum is undefined for negative values, and a plain char holding a non-ASCII byte
        // may be negative, hence the cast.
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }
    // Returns the empty string, without moving, when no name character stands here. ReadElement
    // turns that into a fault for element names, attribute names and closing tags alike.
    std::string ReadName() {
        const std::size_t start = position_;
        while (!AtEnd() && NameCharacter(text_[position_])) {
            ++position_;
        }
        return std::string(text_.substr(start, position_ - start));
    }
    // Appends to out rather than replacing it, because ReadElement collects the text around
    // children and comments in several calls. Only the five named entities are known; a numeric
    // one such as &#10; is a fault. On a fault, out keeps what was decoded so far.
    static bool Unescape(std::string_view raw, std::string& out, std::string& fault) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const std::size_t end = raw.find(';', i);
            if (end == std::string_view::npos) {
                fault = "invalid character entity";
                return false;
            }
            const std::string_view entity = raw.substr(i + 1, end - i - 1);
            if (entity == "lt") {
                out += '<';
            } else if (entity == "gt") {
                out += '>';
            } else if (entity == "amp") {
                out += '&';
            } else if (entity == "quot") {
                out += '"';
            } else if (entity == "apos") {
                out += '\'';
            } else {
                fault = "invalid character entity &" + std::string(entity) + ";";
                return false;
            }
            // Leaves i on the semicolon for the loop's own increment to pass. In a&lt;b the
            // ampersand is at 1 and the semicolon at 4, so the entity is the two characters from 2
            // and reading goes on at 5.
            i = end;
        }
        return true;
    }
    // Reads one element and, by recursion, its children. It starts with the position on the
    // opening angle bracket and on success ends just past the element. Each false return sets
    // fault: Decode takes a missing element with an empty fault for the normal end of the text.
    bool ReadElement(Element& out, std::string& fault) {
        if (!Starts("<")) {
            fault = "text outside any element";
            return false;
        }
        ++position_;
        out.name = ReadName();
        if (out.name.empty()) {
            fault = "expected element name after <";
            return false;
        }
        for (;;) {
            SkipSpace();
            if (AtEnd()) {
                fault = "unexpected EOF";
                return false;
            }
            // A self-closed element has no body, so it returns here with empty text and no
            // children, before the content loop could look for a closing tag.
            if (Starts("/>")) {
                position_ += 2;
                return true;
            }
            if (Starts(">")) {
                ++position_;
                break;
            }
            std::string key = ReadName();
            SkipSpace();
            if (key.empty() || !Starts("=")) {
                fault = "attribute name without = in element " + out.name;
                return false;
            }
            ++position_;
            SkipSpace();
            if (AtEnd() || (text_[position_] != '"' && text_[position_] != '\'')) {
                fault = "unquoted or missing attribute value in element " + out.name;
                return false;
            }
            const char quote = text_[position_++];
            // Only the quote character that opened the value ends it, so a value in single quotes
            // may hold double quotes and the other way round.
            const std::size_t end = text_.find(quote, position_);
            if (end == std::string_view::npos) {
                fault = "unexpected EOF";
                return false;
            }
            std::string value;
            if (!Unescape(text_.substr(position_, end - position_), value, fault)) {
                return false;
            }
            position_ = end + 1;
            out.attributes.emplace_back(std::move(key), std::move(value));
        }
        // Each round takes the text up to the next angle bracket, then decides what that bracket
        // opens. The comment and closing-tag tests must come before the child, because all three
        // begin alike. A declaration or processing instruction is not skipped here as it is
        // between top-level elements: it reaches ReadElement and fails for want of a name.
        for (;;) {
            const std::size_t next = text_.find('<', position_);
            if (next == std::string_view::npos) {
                fault = "unexpected EOF";
                return false;
            }
            if (!Unescape(text_.substr(position_, next - position_), out.text, fault)) {
                return false;
            }
            position_ = next;
            if (Starts("<!--")) {
                const std::size_t end = text_.find("-->", position_);
                if (end == std::string_view::npos) {
                    fault = "unexpected EOF";
                    return false;
                }
                position_ = end + 3;
                continue;
            }
            if (Starts("</")) {
                position_ += 2;
                const std::string closing = ReadName();
                SkipSpace();
                if (closing != out.name || !Starts(">")) {
                    fault = "element <" + out.name + "> closed by </" + closing + ">";
                    return false;
                }
                ++position_;
                return true;
            }
            Element child;
            if (!ReadElement(child, fault)) {
                return false;
            }
            out.children.push_back(std::move(child));
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

std::vector<Argument> ArgumentsOf(const Element& element) {
    std::vector<Argument> out;
    for (const Element& param : element.children) {
        if (param.name != "param") {
            continue;
        }
        Argument argument;
        const std::string index = param.Attribute("index");
        // The result is not checked: from_chars leaves its target alone when the text is empty,
        // not a number or too large, so the index then stays 0.
        std::from_chars(index.data(), index.data() + index.size(), argument.index);
        argument.name = param.Attribute("name");
        argument.type = param.Attribute("type");
        argument.default_value = param.Attribute("default");
        out.push_back(std::move(argument));
    }
    return out;
}

std::string TextOf(const Element* element) {
    return element != nullptr ? element->text : std::string();
}

// Builds the record from whatever is present: a missing section leaves its field empty, and
// elements with other names are passed over without a fault. Only the first section of each name
// is read, so a second methods block adds nothing.
Class ClassOf(const Element& element) {
    Class out;
    out.name = element.Attribute("name");
    out.inherits = element.Attribute("inherits");
    out.version = element.Attribute("version");
    out.brief_description = TextOf(element.Child("brief_description"));
    out.description = TextOf(element.Child("description"));
    if (const Element* tutorials = element.Child("tutorials")) {
        for (const Element& link : tutorials->children) {
            if (link.name == "link") {
                out.tutorials.push_back({link.Attribute("title"), link.text});
            }
        }
    }
    if (const Element* methods = element.Child("methods")) {
        for (const Element& method : methods->children) {
            if (method.name != "method") {
                continue;
            }
            // Without a return element the type is the empty string, not void.
            const Element* result = method.Child("return");
            out.methods.push_back({method.Attribute("name"),
                                   result != nullptr ? result->Attribute("type") : "",
                                   ArgumentsOf(method), TextOf(method.Child("description"))});
        }
    }
    if (const Element* members = element.Child("members")) {
        for (const Element& member : members->children) {
            if (member.name == "member") {
                out.members.push_back({member.Attribute("name"), member.Attribute("type"),
                                       member.Attribute("setter"), member.Attribute("getter"),
                                       member.text});
            }
        }
    }
    if (const Element* signals = element.Child("signals")) {
        for (const Element& signal : signals->children) {
            if (signal.name == "signal") {
                out.signals.push_back({signal.Attribute("name"), ArgumentsOf(signal),
                                       TextOf(signal.Child("description"))});
            }
        }
    }
    if (const Element* constants = element.Child("constants")) {
        for (const Element& constant : constants->children) {
            if (constant.name == "constant") {
                out.constants.push_back({constant.Attribute("name"), constant.Attribute("value"),
                                         constant.Attribute("enum"), constant.text});
            }
        }
    }
    return out;
}

// The counterpart of Unescape, used for both text and attribute values. The double quote must be
// replaced because Encode puts attributes in double quotes; an apostrophe can stay as it is.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Writes every attribute, empty ones included, in the param form that ArgumentsOf reads. Methods
// and signals share it.
void EncodeArguments(const std::vector<Argument>& arguments, std::string& out) {
    for (const Argument& argument : arguments) {
        out += "<param index=\"" + std::to_string(argument.index) + "\" name=\"" +
               Escaped(argument.name) + "\" type=\"" + Escaped(argument.type) + "\" default=\"" +
               Escaped(argument.default_value) + "\"></param>";
    }
}

// Guards preloaded, loaded and waiting. It is released before every engine call here, so an engine
// call that leads back into these functions cannot block on it.
std::mutex preloaded_mutex;
std::map<std::string, Class, std::less<>> preloaded;
bool loaded = false;
std::vector<std::string> waiting; // encoded records for the next drain, under preloaded_mutex

void HandWaitingOver() {
    std::vector<std::string> batch;
    {
        std::lock_guard lock(preloaded_mutex);
        // Swapping empties the queue in the same step that takes the batch, so a record handed
        // over while the engine works on this one finds it empty and books a new drain.
        batch.swap(waiting);
    }
    for (const std::string& xml : batch) {
        gdx::Host.Editor.AddDocumentation(xml);
    }
}

} // namespace

Decoded Decode(std::string_view xml) {
    Decoded out;
    Reader reader(xml);
    // The text may hold several class elements one after another, with no root around them.
    // Reading stops at the first fault or other element, and the classes completed before it stay
    // in the result.
    for (;;) {
        std::string fault;
        std::optional<Element> element = reader.Next(fault);
        if (!element) {
            if (!fault.empty()) {
                out.fault = std::move(fault);
            }
            return out;
        }
        if (element->name != "class") {
            out.fault = "unexpected element <" + element->name + "> where <class> was expected";
            return out;
        }
        out.classes.push_back(ClassOf(*element));
    }
}

// Uses the same element and attribute names that ClassOf looks up, so decoding the output gives
// back an equal record. A name changed on one side has to change on the other.
std::string Encode(const Class& record) {
    std::string out = "<class name=\"" + Escaped(record.name) + "\" inherits=\"" +
                      Escaped(record.inherits) + "\" version=\"" + Escaped(record.version) + "\">";
    out += "<brief_description>" + Escaped(record.brief_description) + "</brief_description>";
    out += "<description>" + Escaped(record.description) + "</description>";
    out += "<tutorials>";
    for (const Link& link : record.tutorials) {
        out += "<link title=\"" + Escaped(link.title) + "\">" + Escaped(link.value) + "</link>";
    }
    out += "</tutorials><methods>";
    for (const Method& method : record.methods) {
        out += "<method name=\"" + Escaped(method.name) + "\"><return type=\"" +
               Escaped(method.return_type) + "\"></return>";
        EncodeArguments(method.arguments, out);
        out += "<description>" + Escaped(method.description) + "</description></method>";
    }
    out += "</methods><members>";
    for (const Member& member : record.members) {
        out += "<member name=\"" + Escaped(member.name) + "\" type=\"" + Escaped(member.type) +
               "\" setter=\"" + Escaped(member.setter) + "\" getter=\"" + Escaped(member.getter) +
               "\">" + Escaped(member.description) + "</member>";
    }
    out += "</members><signals>";
    for (const Signal& signal : record.signals) {
        out += "<signal name=\"" + Escaped(signal.name) + "\">";
        EncodeArguments(signal.params, out);
        out += "<description>" + Escaped(signal.description) + "</description></signal>";
    }
    out += "</signals><constants>";
    for (const Constant& constant : record.constants) {
        out += "<constant name=\"" + Escaped(constant.name) + "\" value=\"" +
               Escaped(constant.value) + "\" enum=\"" + Escaped(constant.enumeration) + "\">" +
               Escaped(constant.description) + "</constant>";
    }
    out += "</constants></class>";
    return out;
}

void LoadLibraryDocumentation() {
    {
        std::lock_guard lock(preloaded_mutex);
        if (loaded) {
            return;
        }
        // Set before anything is tried, so a run outside the editor, a missing file or a failed
        // read also counts as done and is not repeated until Forget.
        loaded = true;
    }
    if (!classdb::Engine::IsEditorHint()) {
        return;
    }
    gdx::String location = gdx::Host.Library.Location();
    // The engine String is turned into text by way of a variant. Both are the library's to
    // release, and the text is copied out before either goes.
    gdx::Variant variant{};
    gdx::variant_from_type_constructors[gdx::variant_type::string](&variant, &location);
    const std::string library = convert::TextOf(variant);
    gdx::Host.Variants.Unsafe.Free(variant);
    gdx::variant_ptr_destructors[gdx::variant_type::string](&location);
    if (library.empty()) {
        return; // no library file, so no folder beside it; never the working directory
    }
    const std::filesystem::path path =
        std::filesystem::path(library).parent_path() / "library_documentation.xml";

    // Checked ahead of the open so that a missing file returns silently, while any other failure
    // goes on to be reported.
    std::error_code status_error;
    if (std::filesystem::status(path, status_error).type() ==
        std::filesystem::file_type::not_found) {
        return;
    }
    // Cleared so that an old error is not reported for this open. Opening a directory as a stream
    // can succeed, which is why is_directory is asked as well; errno may then still be 0, and
    // EISDIR stands in.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file || std::filesystem::is_directory(path, status_error)) {
        const int error = errno != 0 ? errno : EISDIR;
        classdb::Engine::Raise(Error("open " + path.string() + ": " + std::strerror(error)));
        return;
    }
    std::ostringstream text;
    text << file.rdbuf();
    Decoded decoded = Decode(text.str());
    // No return follows the report, so the classes decoded before the fault go on to be stored
    // below.
    if (decoded.fault) {
        classdb::Engine::Raise(
            Error("failed to unmarshal library documentation: " + *decoded.fault));
    }
    std::lock_guard lock(preloaded_mutex);
    for (Class& record : decoded.classes) {
        // The key is a copy because the record, with its own name, is moved in the same call. When
        // the file names a class twice, the later record replaces the earlier.
        std::string name = record.name;
        preloaded.insert_or_assign(std::move(name), std::move(record));
    }
}

void HandOver(const Class& record) {
    std::string xml = Encode(record);
    bool first = false;
    {
        std::lock_guard lock(preloaded_mutex);
        // Must be read before the push. Of three records handed over before a drain, only the
        // first finds the queue empty and books the deferred call, which then takes all three.
        first = waiting.empty();
        waiting.push_back(std::move(xml));
    }
    // One deferred call takes every record queued before it runs.
    if (first) {
        Callable::Defer(Callable::New(&HandWaitingOver, "docgen.HandOver"));
    }
}

void ReadAtStartUp() {
    // First, not last: static initialisation order across files is unspecified, and another
    // file's initialiser may have queued a registration already.
    std::vector<std::function<void()>>& list = startup::StartupFunctions();
    list.insert(list.begin(), &LoadLibraryDocumentation);
}

namespace {
// The variable exists only for its initialiser, which runs while the library loads.
[[maybe_unused]] const bool read_at_start_up = [] {
    ReadAtStartUp();
    return true;
}();
} // namespace

// Returning a copy lets the registrar complete the record without touching the map or holding the
// lock. The map's transparent comparison accepts the view without building a string.
Class Preloaded(std::string_view class_name) {
    std::lock_guard lock(preloaded_mutex);
    const auto found = preloaded.find(class_name);
    return found != preloaded.end() ? found->second : Class{};
}

// UnregisterAll calls this while it holds the registry lock, so that lock comes first and this one
// second. Code holding preloaded_mutex must not ask for the registry lock, or the two could
// deadlock.
void Forget() {
    std::lock_guard lock(preloaded_mutex);
    preloaded.clear();
    waiting.clear();
    loaded = false;
}

} // namespace gd::gdclass::docgen
