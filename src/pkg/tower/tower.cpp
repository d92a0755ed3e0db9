// The tower consistency check.
#include "pkg/tower/tower.h"

namespace pkg::tower {

void Tower::CheckErrors() {
    // A fresh record: an earlier one may be shared with a screen that shows it.
    auto errors = std::make_shared<TowerErrors>();
    errors->SlotHead.Error = SlotHead == nullptr;
    errors->SlotHolder.Error = SlotHolder == nullptr;
    errors->SlotBase.Error = SlotBase == nullptr;
    if (SlotHead == nullptr || SlotHolder == nullptr || SlotBase == nullptr) {
        errors->Error = true;
        Errors = std::move(errors);
        return;
    }
    const std::int64_t lift = std::int64_t{SlotBase->Lift} - std::int64_t{SlotHolder->Weight} -
                              std::int64_t{SlotHead->Weight};
    if (lift < 0) {
        errors->Error = true;
        errors->SlotBase.Error = true;
        errors->SlotBase.Lift = true;
    }
    const std::int64_t energy = std::int64_t{SlotBase->Energy} -
                                std::int64_t{SlotHolder->EnergyCost} -
                                std::int64_t{SlotHead->EnergyCost};
    if (energy < 0) {
        errors->Error = true;
        errors->SlotBase.Error = true;
        errors->SlotBase.Energy = true;
    }
    Errors = std::move(errors);
}

} // namespace pkg::tower
