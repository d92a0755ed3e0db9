// The Dictionary forms of the shared tower and part records: how they cross to and from the
// engine as method arguments and results. Keys are the member names as written ("SlotHead"),
// an absent record is Nil both ways, and a Dictionary that does not fit is refused, not guessed.
#pragma once

#include "internal/convert/convert.h"
#include "internal/json/time.h"
#include "pkg/items/items.h"
#include "pkg/tower/tower.h"
#include "variant/owned.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pkg::data {

namespace detail {

using Raw = gd::convert::Raw;

gd::Error WrongEntry(std::string_view key, const Raw& raw, std::string_view wanted);

// An integral number of the wanted range: an Int, or a Float without a fraction (a Dictionary
// that went through JSON holds its numbers as floats). Anything else is refused.
template <typename N>
gd::Result<N> TakeWhole(std::string_view key, const Raw& raw) {
    using Limits = std::numeric_limits<N>;
    switch (gd::convert::TypeOf(raw)) {
    case gd::Type::Int: {
        const std::int64_t value = gd::convert::ToNative<std::int64_t>(gd::Type::Int, raw);
        if constexpr (std::is_unsigned_v<N>) {
            if (value < 0 || static_cast<std::uint64_t>(value) > Limits::max()) {
                return WrongEntry(key, raw, gd::detail::NameOf<N>());
            }
        }
        return static_cast<N>(value);
    }
    case gd::Type::Float: {
        const double value = gd::convert::ToNative<double>(gd::Type::Float, raw);
        const double low = static_cast<double>(Limits::min());
        // 2^63 and 2^32 are exact doubles; the top of the range itself is excluded.
        const double high = static_cast<double>(Limits::max()) + 1.0;
        if (!std::isfinite(value) || std::trunc(value) != value || value < low || value >= high) {
            return WrongEntry(key, raw, gd::detail::NameOf<N>());
        }
        return static_cast<N>(value);
    }
    default:
        return WrongEntry(key, raw, gd::detail::NameOf<N>());
    }
}

// One member read from its entry: Nil (or a missing key) is the member's zero value; every other
// value must be of the member's kind.
template <typename M>
gd::Result<M> TakeMember(std::string_view key, const Raw& raw) {
    if (gd::convert::IsNil(raw)) {
        return M{};
    }
    const gd::Type type = gd::convert::TypeOf(raw);
    if constexpr (std::is_same_v<M, bool>) {
        if (type != gd::Type::Bool) {
            return WrongEntry(key, raw, "bool");
        }
        return gd::convert::ToNative<bool>(gd::Type::Bool, raw);
    } else if constexpr (std::is_integral_v<M>) {
        return TakeWhole<M>(key, raw);
    } else if constexpr (std::is_floating_point_v<M>) {
        if (type != gd::Type::Float && type != gd::Type::Int) {
            return WrongEntry(key, raw, "float");
        }
        return static_cast<M>(gd::convert::ToNative<double>(gd::Type::Float, raw));
    } else if constexpr (std::is_same_v<M, std::string>) {
        if (type != gd::Type::String && type != gd::Type::StringName) {
            return WrongEntry(key, raw, "String");
        }
        return gd::convert::TextOf(raw);
    } else {
        gd::Result<M> value = gd::convert::Traits<M>::Take(raw);
        if (!value) {
            gd::Error failure = std::move(value).error();
            return gd::Error(std::string(key) + ": " + failure.message());
        }
        return value;
    }
}

} // namespace detail

// A record's Dictionary form: its members in declaration order, each under its own name.
template <typename T>
class Form {
public:
    struct Entry {
        std::string_view key;
        // Writes the member into an entry that holds Nil.
        std::function<void(const T&, gd::convert::Raw* entry)> put;
        // Reads the member from an entry (borrowed); Nil for a missing key.
        std::function<gd::Result<void>(T&, const gd::convert::Raw& entry)> take;
        std::shared_ptr<const gd::convert::detail::KeyMemo> memo;
    };

    template <gd::convert::Convertible M>
    Form&& Add(std::string_view key, M T::*member) && {
        entries_.push_back(
            Entry{key, nullptr, nullptr, std::make_shared<gd::convert::detail::KeyMemo>(key)});
        entries_.back().put = [member](const T& record, gd::convert::Raw* entry) {
            *entry = gd::convert::Traits<M>::Put(record.*member).release();
        };
        entries_.back().take = [member, key](T& record,
                                             const gd::convert::Raw& entry) -> gd::Result<void> {
            record.*member = GD_TRY(detail::TakeMember<M>(key, entry));
            return {};
        };
        return std::move(*this);
    }

    const std::vector<Entry>& Entries() const noexcept { return entries_; }

    // A new engine Dictionary holding every member.
    gd::OwnedVariant Put(const T& record) const {
        gd::OwnedVariant dictionary = gd::convert::MakeEmpty(gd::Type::Dictionary);
        const gd::convert::DictionaryCursor cursor =
            gd::convert::DictionaryCursorOf(dictionary.raw());
        for (const Entry& entry : entries_) {
            entry.put(record, cursor.Slot(entry.memo->Get()));
        }
        return dictionary;
    }
    // The record a Dictionary holds: missing keys and Nil leave a member at its zero value,
    // unknown keys are ignored, and a value of the wrong kind refuses the whole Dictionary.
    gd::Result<T> Take(const gd::convert::Raw& raw, std::string_view name) const {
        if (gd::convert::TypeOf(raw) != gd::Type::Dictionary) {
            return gd::convert::CannotConvert(raw, name);
        }
        gd::convert::Raw dictionary = raw;
        const gd::convert::DictionaryCursor cursor = gd::convert::DictionaryCursorOf(dictionary);
        T out{};
        for (const Entry& entry : entries_) {
            const gd::convert::Raw* found = cursor.Peek(entry.memo->Get());
            gd::Result<void> stored =
                entry.take(out, found != nullptr ? *found : gd::convert::Raw{});
            if (!stored) {
                gd::Error failure = std::move(stored).error();
                return gd::Error(std::string(name) + "." + failure.message());
            }
        }
        return out;
    }

private:
    std::vector<Entry> entries_;
};

// Specialised for each record that has a Dictionary form, with `static Form<T> Make()`.
template <typename T>
struct FormOf {
    static constexpr bool defined = false;
};

template <typename T>
concept HasForm = FormOf<T>::defined;

// The record's form, built once.
template <HasForm T>
const Form<T>& FormFor() {
    static const Form<T> form = FormOf<T>::Make();
    return form;
}

#define GD_DATA_FORM(Record)                                                                       \
    template <>                                                                                    \
    struct FormOf<Record> {                                                                        \
        static constexpr bool defined = true;                                                      \
        static Form<Record> Make();                                                                \
    }
GD_DATA_FORM(items::ItemHead);
GD_DATA_FORM(items::ItemHolder);
GD_DATA_FORM(items::ItemBase);
GD_DATA_FORM(tower::SlotErrors);
GD_DATA_FORM(tower::BaseErrors);
GD_DATA_FORM(tower::TowerErrors);
GD_DATA_FORM(pkg::tower::Tower);
#undef GD_DATA_FORM

} // namespace pkg::data

namespace gd::convert {

// A time crosses as its RFC 3339 text; the empty text and Nil are the zero time.
template <>
struct Traits<gd::json::Time> {
    static constexpr gd::Type type = gd::Type::String;
    static constexpr std::string_view name = "Time";
    static Owned Put(const gd::json::Time& value);
    static Result<gd::json::Time> Take(const Raw& raw);
};

// A record with a form crosses as its Dictionary.
template <pkg::data::HasForm T>
struct Traits<T> {
    static constexpr gd::Type type = gd::Type::Dictionary;
    static constexpr std::string_view name = gd::detail::NameOf<T>();
    static Owned Put(const T& value) { return pkg::data::FormFor<T>().Put(value); }
    static Result<T> Take(const Raw& raw) {
        if (IsNil(raw)) {
            return T{};
        }
        return pkg::data::FormFor<T>().Take(raw, name);
    }
};

} // namespace gd::convert
