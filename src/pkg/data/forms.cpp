// The member lists of the tower and part records' Dictionary forms, and the time's text form.
#include "pkg/data/forms.h"

namespace pkg::data {

namespace detail {

// Each Make builds an ordered list of keys and member pointers that Form walks in both directions:
// Put writes one Dictionary entry per pair, and Take looks up each key and fills the matching
// member. FormFor calls Make once per record type and keeps the result, so a list is fixed after
// its first use. WrongEntry words the refusal of a value that does not fit its member, and
// Form::Take puts the record's name in front. The time's traits stand apart from the lists and
// turn a time into text and back.
gd::Error WrongEntry(std::string_view key, const Raw& raw, std::string_view wanted) {
    std::string message(key);
    message += ": cannot convert ";
    message += gd::convert::EngineName(gd::convert::TypeOf(raw));
    // A number can be refused for its value as well as its kind, as when TakeWhole reads 1.5 or -1
    // for an unsigned member, so the value joins the message.
    if (gd::convert::TypeOf(raw) == gd::Type::Int || gd::convert::TypeOf(raw) == gd::Type::Float) {
        // Appended in two steps: g++ 12 at -O3 misreads " " + temporary as an overlapping
        // copy (-Wrestrict).
        message += ' ';
        message += gd::convert::TextOf(raw);
    }
    message += " to ";
    message += wanted;
    return gd::Error(std::move(message));
}

} // namespace detail

// Take ignores unknown keys and reads a missing one as zero, so a key misspelt here would lose its
// value without an error.
Form<items::ItemHead> FormOf<items::ItemHead>::Make() {
    using items::ItemHead;
    // Add works only on an rvalue and returns one, so the chain has to start from a temporary.
    return Form<ItemHead>()
        .Add("ID", &ItemHead::ID)
        .Add("Model", &ItemHead::Model)
        .Add("CreatedAt", &ItemHead::CreatedAt)
        .Add("Used", &ItemHead::Used)
        .Add("Quality", &ItemHead::Quality)
        .Add("EnergyCost", &ItemHead::EnergyCost)
        .Add("Damage", &ItemHead::Damage)
        .Add("FireRate", &ItemHead::FireRate)
        .Add("Range", &ItemHead::Range)
        .Add("Weight", &ItemHead::Weight)
        .Add("IsShield", &ItemHead::IsShield)
        .Add("IsImmune", &ItemHead::IsImmune);
}

Form<items::ItemHolder> FormOf<items::ItemHolder>::Make() {
    using items::ItemHolder;
    return Form<ItemHolder>()
        .Add("ID", &ItemHolder::ID)
        .Add("Model", &ItemHolder::Model)
        .Add("CreatedAt", &ItemHolder::CreatedAt)
        .Add("Used", &ItemHolder::Used)
        .Add("Quality", &ItemHolder::Quality)
        .Add("EnergyCost", &ItemHolder::EnergyCost)
        .Add("Rotation", &ItemHolder::Rotation)
        .Add("Weight", &ItemHolder::Weight);
}

Form<items::ItemBase> FormOf<items::ItemBase>::Make() {
    using items::ItemBase;
    return Form<ItemBase>()
        .Add("ID", &ItemBase::ID)
        .Add("Model", &ItemBase::Model)
        .Add("CreatedAt", &ItemBase::CreatedAt)
        .Add("Used", &ItemBase::Used)
        .Add("Quality", &ItemBase::Quality)
        .Add("Energy", &ItemBase::Energy)
        .Add("Health", &ItemBase::Health)
        .Add("Lift", &ItemBase::Lift)
        .Add("Walled", &ItemBase::Walled);
}

Form<tower::SlotErrors> FormOf<tower::SlotErrors>::Make() {
    return Form<tower::SlotErrors>().Add("Error", &tower::SlotErrors::Error);
}

Form<tower::BaseErrors> FormOf<tower::BaseErrors>::Make() {
    using tower::BaseErrors;
    return Form<BaseErrors>()
        .Add("Error", &BaseErrors::Error)
        .Add("Energy", &BaseErrors::Energy)
        .Add("Lift", &BaseErrors::Lift);
}

Form<tower::TowerErrors> FormOf<tower::TowerErrors>::Make() {
    using tower::TowerErrors;
    return Form<TowerErrors>()
        .Add("Error", &TowerErrors::Error)
        .Add("SlotHead", &TowerErrors::SlotHead)
        .Add("SlotHolder", &TowerErrors::SlotHolder)
        .Add("SlotBase", &TowerErrors::SlotBase);
}

// A member whose type has a form of its own becomes a nested Dictionary through Traits, and a
// refusal inside it gains a prefix at each level.
Form<pkg::tower::Tower> FormOf<pkg::tower::Tower>::Make() {
    using pkg::tower::Tower;
    return Form<Tower>()
        .Add("ID", &Tower::ID)
        .Add("Name", &Tower::Name)
        .Add("Belt", &Tower::Belt)
        .Add("CreatedAt", &Tower::CreatedAt)
        .Add("Errors", &Tower::Errors)
        .Add("SlotHead", &Tower::SlotHead)
        .Add("SlotHolder", &Tower::SlotHolder)
        .Add("SlotBase", &Tower::SlotBase);
}

} // namespace pkg::data

namespace gd::convert {

Owned Traits<gd::json::Time>::Put(const gd::json::Time& value) {
    // A year outside 0..9999 has no text; it crosses as the empty text, the zero time.
    std::string text;
    if (!value.AppendTo(text)) {
        text.clear();
    }
    return FromText(gd::Type::String, text);
}

Result<gd::json::Time> Traits<gd::json::Time>::Take(const Raw& raw) {
    if (IsNil(raw)) {
        return gd::json::Time{};
    }
    const gd::Type found = TypeOf(raw);
    if (found != gd::Type::String && found != gd::Type::StringName) {
        return CannotConvert(raw, name);
    }
    const std::string text = TextOf(raw);
    // Tested before parsing because Put writes the empty text for a time it cannot express, and
    // that text must come back as the zero time.
    if (text.empty()) {
        return gd::json::Time{};
    }
    return gd::json::Time::Parse(text);
}

} // namespace gd::convert
