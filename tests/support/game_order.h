// Every game class in the one order the game's start-up registers them, and the run one package
// takes of that order.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace support {

inline const std::vector<std::string> kGameOrder = {
    "GoController",
    "GoControllerUI",
    "GoLoader",
    "GoPlayer",
    "GoPlayerPawn",
    "GoPlayerCamera",
    "GoPlayerNet",
    "GoPlayerModel",
    "GoPlayerModelAnimTree",
    "GoTowerPlace",
    "GoTower",
    "GoTowerPart",
    "GoTowerInfo",
    "GoTowerBuilder",
    "GoCore",
    "GoProjectile",
    "GoProjectilePool",
    "GoTowerTestScene",
    "GoInventory",
    "GoInventoryTowers",
    "GoInventoryItems",
    "GoInventoryParts",
    "GoInventoryTowersPreviewGenerator",
    "GoInventoryTower",
    "GoInventoryTowerPreview",
    "GoItemGrid",
    "GoItemGridSlot",
    "GoPreviewParts",
    "GoInventoryHistory",
    "GoHUD",
    "GoMenuPause",
    "GoMenuMain",
    "GoMenuGameOver",
    "GoMenuLoading",
    "GoMenuAuth",
    "GoTableUI",
    "GoTableLevelUI",
    "GoColorsScene",
    "GoColorType",
    "GoColorCategory",
    "ImportGLB",
    "GoEnv3D",
    "GoTestPreviews",
    "GoVFX",
    "GoPortal",
    "LaneGuide",
    "GoSpawner",
    "GoDamageNumbers",
    "GoLocker",
    "GoShield",
    "GoTable",
    "GoLevel",
    "GoEnemy",
    "GoHPBar",
    "GoSettings",
};

// The game's order from `first` to `last`, both included: a package's own classes, for a test
// that registers one package alone. Empty when either name is missing or they stand the wrong
// way round.
inline std::vector<std::string> GameOrderFrom(std::string_view first, std::string_view last) {
    const auto begin = std::find(kGameOrder.begin(), kGameOrder.end(), first);
    const auto end = std::find(begin, kGameOrder.end(), last);
    if (end == kGameOrder.end()) {
        return {};
    }
    return {begin, end + 1};
}

} // namespace support
