// Parts, towers and resources: lookups, the readiness check and their JSON forms.
#include "game/records.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace fakeserver::game {

namespace {

// Embeds the whole part rather than its id. An empty slot and an id that no item has both become
// null.
Json slot_json(const Belongings& belongings, const std::string& id) {
    const Item* item = id.empty() ? nullptr : belongings.item(id);
    return item == nullptr ? Json(nullptr) : item_json(*item);
}

// An absent key is a success that leaves `out` alone, so the caller's default stands; read_bool
// and read_text follow the same rule. A float takes a JSON integer too, while every other Number
// type must be a whole number from 0 to 4294967295.
template <typename Number>
bool read_number(const Json& json, std::string_view key, Number& out, std::string& error) {
    const auto found = json.find(std::string(key));
    if (found == json.end()) {
        return true;
    }
    if constexpr (std::is_same_v<Number, float>) {
        if (!found->is_number()) {
            error = "\"" + std::string(key) + "\" is not a number";
            return false;
        }
        out = found->template get<float>();
    } else {
        // The library stores integers as signed or unsigned, so both forms are tested. The range
        // is checked at 64 bits before the cast: 4294967296 is refused here, where a cast to 32
        // bits would turn it into 0. A value such as 1.0 is a float to the library and is refused
        // as well.
        const bool fits = found->is_number_unsigned()
                              ? found->template get<std::uint64_t>() <= UINT32_MAX
                              : found->is_number_integer() &&
                                    found->template get<std::int64_t>() >= 0 &&
                                    found->template get<std::int64_t>() <= std::int64_t{UINT32_MAX};
        if (!fits) {
            error = "\"" + std::string(key) + "\" is not an unsigned 32-bit number";
            return false;
        }
        out = static_cast<Number>(found->template get<std::uint64_t>());
    }
    return true;
}

// Takes only true or false; 0 and 1 are refused with an error.
bool read_bool(const Json& json, std::string_view key, bool& out, std::string& error) {
    const auto found = json.find(std::string(key));
    if (found == json.end()) {
        return true;
    }
    if (!found->is_boolean()) {
        error = "\"" + std::string(key) + "\" is not a bool";
        return false;
    }
    out = found->get<bool>();
    return true;
}

// A JSON null is not a string, so a key that is present with null fails, while leaving the key out
// passes.
bool read_text(const Json& json, std::string_view key, std::string& out, std::string& error) {
    const auto found = json.find(std::string(key));
    if (found == json.end()) {
        return true;
    }
    if (!found->is_string()) {
        error = "\"" + std::string(key) + "\" is not a string";
        return false;
    }
    out = found->get<std::string>();
    return true;
}

} // namespace

// Searches parts of all three kinds in one list, so an id has to be unique across heads, holders
// and bases. The pointer leads into that list; don't keep it across an insertion or removal. Null
// when nothing matches.
Item* Belongings::item(std::string_view id) {
    for (Item& item : items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

const Item* Belongings::item(std::string_view id) const {
    // Casting const away holds only while the other overload does nothing but search; it must not
    // start to write.
    return const_cast<Belongings*>(this)->item(id);
}

// Same terms as item(): a pointer into the list, or null.
Tower* Belongings::tower(std::string_view id) {
    for (Tower& tower : towers) {
        if (tower.id == id) {
            return &tower;
        }
    }
    return nullptr;
}

const Tower* Belongings::tower(std::string_view id) const {
    return const_cast<Belongings*>(this)->tower(id);
}

// Works the flags out from the parts and returns them without storing them, so whoever changes a
// slot has to assign the result to tower.errors. A slot naming an unknown item counts as missing,
// just like an empty one.
TowerErrors Belongings::check_errors(const Tower& tower) const {
    TowerErrors errors;
    const Item* head = tower.head.empty() ? nullptr : item(tower.head);
    const Item* holder = tower.holder.empty() ? nullptr : item(tower.holder);
    const Item* base = tower.base.empty() ? nullptr : item(tower.base);
    errors.head = head == nullptr;
    errors.holder = holder == nullptr;
    errors.base = base == nullptr;
    errors.error = errors.head || errors.holder || errors.base;
    // The budgets need all three parts; with one missing, lift and energy stay unflagged and only
    // the missing part is reported.
    if (head != nullptr && holder != nullptr && base != nullptr) {
        // Signed 64 bits hold the largest values read_number lets in and allow a result below
        // zero, which the checks that follow depend on. With lift 10, holder weight 4 and head
        // weight 7 the result is -1 and the tower is flagged; a result of exactly 0 passes.
        const std::int64_t lift = std::int64_t{base->lift} - holder->weight - head->weight;
        const std::int64_t energy =
            std::int64_t{base->energy} - holder->energy_cost - head->energy_cost;
        if (lift < 0) {
            // A shortfall is charged to the base as well as to the tower as a whole. Lift and
            // energy are judged separately, so both can be flagged at once.
            errors.error = errors.base = errors.lift = true;
        }
        if (energy < 0) {
            errors.error = errors.base = errors.energy = true;
        }
    }
    return errors;
}

// The kind is not written, so a reader must know it from the list the item is in. read_item reads
// these same keys back; change the two together.
Json item_json(const Item& item) {
    Json json = Json::object();
    json["id"] = item.id;
    json["model"] = item.model;
    json["created-at"] = item.created_at;
    json["used"] = item.used;
    json["quality"] = item.quality;
    // The short keys change meaning with the kind: "r" is a range on a head but a rotation on a
    // holder, and "w" is a weight on both of those but the walled flag on a base.
    switch (item.kind) {
    case ItemKind::head:
        json["c"] = item.energy_cost;
        json["d"] = item.damage;
        json["fr"] = item.fire_rate;
        json["r"] = item.range;
        json["w"] = item.weight;
        json["s"] = item.shield;
        json["i"] = item.immune;
        break;
    case ItemKind::holder:
        json["c"] = item.energy_cost;
        json["r"] = item.rotation;
        json["w"] = item.weight;
        break;
    case ItemKind::base:
        json["e"] = item.energy;
        json["hp"] = item.health;
        json["l"] = item.lift;
        json["w"] = item.walled;
        break;
    }
    return json;
}

// Sorts the single item list into one list for each kind, keeping the order of the items within
// each. read_belongings accepts this form under "items".
Json items_json(const Belongings& belongings) {
    Json json = Json::object();
    const std::pair<const char*, ItemKind> lists[] = {
        {"heads", ItemKind::head}, {"holders", ItemKind::holder}, {"bases", ItemKind::base}};
    // Every list is written, empty ones too: the client keeps a list whose key is absent.
    for (const auto& [key, kind] : lists) {
        Json list = Json::array();
        for (const Item& item : belongings.items) {
            if (item.kind == kind) {
                list.push_back(item_json(item));
            }
        }
        json[key] = std::move(list);
    }
    return json;
}

// Writes the stored flags without working them out again, so tower.errors must be up to date
// first. The slots hold whole items or null here, whereas read_belongings wants id strings under
// the same keys, so this output cannot be read back by it.
Json tower_json(const Belongings& belongings, const Tower& tower) {
    Json json = Json::object();
    json["id"] = tower.id;
    json["name"] = tower.name;
    json["belt"] = tower.belt;
    json["created-at"] = tower.created_at;
    // The doubled braces matter: a lone {"error", flag} would become an array of two elements,
    // while a list holding that pair becomes an object.
    json["errors"] = {
        {"error", tower.errors.error},
        {"head", {{"error", tower.errors.head}}},
        {"holder", {{"error", tower.errors.holder}}},
        {"base",
         {{"error", tower.errors.base},
          {"energy", tower.errors.energy},
          {"lift", tower.errors.lift}}},
    };
    json["slot-head"] = slot_json(belongings, tower.head);
    json["slot-holder"] = slot_json(belongings, tower.holder);
    json["slot-base"] = slot_json(belongings, tower.base);
    return json;
}

// Keyed by tower id, the shape read_belongings expects for "towers". Starting from an object makes
// a player without towers give {} rather than null.
Json towers_json(const Belongings& belongings) {
    Json json = Json::object();
    for (const Tower& tower : belongings.towers) {
        json[tower.id] = tower_json(belongings, tower);
    }
    return json;
}

Json resources_json(const Resources& resources) {
    return Json{{"credits", resources.credits}, {"green", resources.green}};
}

// The caller supplies the kind, taken from the list the entry stood in. Missing keys keep the
// defaults of Item, except that an item without an id is refused at the end.
std::optional<Item> read_item(const Json& json, ItemKind kind, std::string& error) {
    if (!json.is_object()) {
        error = "an item is not an object";
        return std::nullopt;
    }
    Item item;
    item.kind = kind;
    // The && chain stops at the first field that fails, so `error` keeps that field's message; the
    // cases below start with `read &&` to carry this on.
    bool read = read_text(json, "id", item.id, error) &&
                read_text(json, "model", item.model, error) &&
                read_text(json, "created-at", item.created_at, error) &&
                read_text(json, "used", item.used, error) &&
                read_number(json, "quality", item.quality, error);
    switch (kind) {
    case ItemKind::head:
        read = read && read_number(json, "c", item.energy_cost, error) &&
               read_number(json, "d", item.damage, error) &&
               read_number(json, "fr", item.fire_rate, error) &&
               read_number(json, "r", item.range, error) &&
               read_number(json, "w", item.weight, error) &&
               read_bool(json, "s", item.shield, error) && read_bool(json, "i", item.immune, error);
        break;
    case ItemKind::holder:
        read = read && read_number(json, "c", item.energy_cost, error) &&
               read_number(json, "r", item.rotation, error) &&
               read_number(json, "w", item.weight, error);
        break;
    case ItemKind::base:
        read = read && read_number(json, "e", item.energy, error) &&
               read_number(json, "hp", item.health, error) &&
               read_number(json, "l", item.lift, error) && read_bool(json, "w", item.walled, error);
        break;
    }
    if (!read) {
        return std::nullopt;
    }
    // Also catches a missing "id", which read_text lets through and leaves empty.
    if (std::string why = validate_id(item.id); !why.empty()) {
        error = why;
        return std::nullopt;
    }
    return item;
}

// Each section may be absent. `belongings` is cleared first and filled along the way, so after
// false it holds a partial result to be thrown away. Items have to be read before towers, whose
// slots are looked up among them.
bool read_belongings(const Json& json, Belongings& belongings, std::string& error) {
    belongings = {};
    if (const auto items = json.find("items"); items != json.end()) {
        const std::pair<const char*, ItemKind> lists[] = {
            {"heads", ItemKind::head}, {"holders", ItemKind::holder}, {"bases", ItemKind::base}};
        for (const auto& [key, kind] : lists) {
            const auto list = items->find(key);
            if (list == items->end()) {
                continue;
            }
            if (!list->is_array()) {
                error = std::string("\"") + key + "\" is not a list";
                return false;
            }
            for (const Json& entry : *list) {
                std::optional<Item> item = read_item(entry, kind, error);
                if (!item) {
                    return false;
                }
                // Compares with the lists already read too: an id used by a head and again by a
                // base is refused, because item() would find only the first.
                if (belongings.item(item->id) != nullptr) {
                    error = "item " + item->id + " twice";
                    return false;
                }
                belongings.items.push_back(std::move(*item));
            }
        }
    }
    if (const auto towers = json.find("towers"); towers != json.end()) {
        if (!towers->is_object()) {
            error = "\"towers\" is not an object";
            return false;
        }
        // The tower's id is the key of its entry, so it gets the same check as an item's id.
        for (const auto& [key, entry] : towers->items()) {
            Tower tower;
            tower.id = key;
            if (std::string why = validate_id(tower.id); !why.empty()) {
                error = why;
                return false;
            }
            // Read as unsigned so that read_number refuses a negative slot; it becomes an int only
            // after the check against 6. Without the key it stays 0.
            std::uint32_t belt = 0;
            if (!read_text(entry, "name", tower.name, error) ||
                !read_number(entry, "belt", belt, error) ||
                !read_text(entry, "created-at", tower.created_at, error) ||
                !read_text(entry, "slot-head", tower.head, error) ||
                !read_text(entry, "slot-holder", tower.holder, error) ||
                !read_text(entry, "slot-base", tower.base, error)) {
                return false;
            }
            if (belt > 6) {
                error = "tower " + key + " on belt slot " + std::to_string(belt);
                return false;
            }
            tower.belt = static_cast<int>(belt);
            belongings.towers.push_back(std::move(tower));
        }
        // Parts name the tower they are on; flags follow from the parts.
        for (Tower& tower : belongings.towers) {
            // Pointers to the three slot fields, so that one loop body serves them all. An unknown
            // id ends the reading here, which leaves an empty slot as the only way for
            // check_errors to find a part missing.
            for (const std::string* slot : {&tower.head, &tower.holder, &tower.base}) {
                Item* item = slot->empty() ? nullptr : belongings.item(*slot);
                if (!slot->empty() && item == nullptr) {
                    error = "tower " + tower.id + " holds the unknown item " + *slot;
                    return false;
                }
                if (item != nullptr) {
                    item->used = tower.id;
                }
            }
            // Worked out afresh; an "errors" entry in the JSON is not read.
            tower.errors = belongings.check_errors(tower);
        }
    }
    if (const auto resources = json.find("resources"); resources != json.end()) {
        if (!read_number(*resources, "credits", belongings.resources.credits, error) ||
            !read_number(*resources, "green", belongings.resources.green, error)) {
            return false;
        }
    }
    return true;
}

// Returns the reason for a refusal, or an empty string when the id is accepted. Allowed are 1 to
// 64 ASCII letters, digits, '-' and '_'. With no slash or dot among them, an accepted id is always
// a single segment of a node path.
std::string validate_id(std::string_view id) {
    if (id.empty()) {
        return "invalid id: empty";
    }
    if (id.size() > 64) {
        return "invalid id: longer than 64 characters";
    }
    for (const char character : id) {
        // Through unsigned char because std::isalnum is undefined for the negative values a plain
        // char may have.
        const auto byte = static_cast<unsigned char>(character);
        // The limit of 0x80 keeps to ASCII even under a locale that counts higher bytes as
        // letters.
        if (!(std::isalnum(byte) != 0 && byte < 0x80) && character != '-' && character != '_') {
            return "invalid id: character not allowed in ids";
        }
    }
    // Windows reserves the names below in any case, so the comparison uses an upper-case copy and
    // "con" is refused like "CON". Only the whole id counts: "CON-1" passes.
    std::string upper(id);
    for (char& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    static constexpr std::array<std::string_view, 4> devices = {"CON", "PRN", "AUX", "NUL"};
    bool device = std::find(devices.begin(), devices.end(), upper) != devices.end();
    // COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" are accepted. The size test comes first so
    // that upper[3] exists.
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
        upper[3] >= '1' && upper[3] <= '9') {
        device = true;
    }
    if (device) {
        return "invalid id: reserved device name";
    }
    return {};
}

} // namespace fakeserver::game
