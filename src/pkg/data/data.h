// The login message and the spawn data of players, levels and enemies.
#pragma once

#include "internal/json/codec.h"
#include "pkg/ids/ids.h"
#include "variant/record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pkg::data {

// The login message, the one record the client writes. Empty fields are not sent.
struct Auth {
    std::string Token;
    std::string Login;
    std::string Pass;
    bool IsSignUp = false; // asks the server to create the account

    // Crosses to the engine as a Dictionary keyed by member name.
    static gd::Fields<Auth> describe();
    friend bool operator==(const Auth&, const Auth&) = default;
};

struct PlayerInit {
    ids::PlayerID PlayerID;
    ids::PeerID PeerID = 0;

    static gd::json::Fields<PlayerInit> describe() {
        using gd::json::Omit;
        return gd::json::Fields<PlayerInit>("PlayerInit")
            .Add("p", &PlayerInit::PlayerID, Omit::WhenEmpty)
            .Add("e", &PlayerInit::PeerID, Omit::WhenEmpty);
    }
    friend bool operator==(const PlayerInit&, const PlayerInit&) = default;
};

struct LevelSpawnData {
    std::string Name;                // names the level's scene
    std::vector<std::string> ToLoad; // resources to queue for preloading

    static gd::json::Fields<LevelSpawnData> describe() {
        return gd::json::Fields<LevelSpawnData>("LevelSpawnData")
            .Add("name", &LevelSpawnData::Name)
            .Add("to-load", &LevelSpawnData::ToLoad);
    }
    friend bool operator==(const LevelSpawnData&, const LevelSpawnData&) = default;
};

struct Vector3XYZ {
    float X = 0;
    float Y = 0;
    float Z = 0;

    // True when every component compares equal to 0 (so -0 counts, NaN does not).
    bool IsZero() const noexcept { return X == 0 && Y == 0 && Z == 0; }

    static gd::json::Fields<Vector3XYZ> describe() {
        return gd::json::Fields<Vector3XYZ>("Vector3XYZ")
            .Add("x", &Vector3XYZ::X)
            .Add("y", &Vector3XYZ::Y)
            .Add("z", &Vector3XYZ::Z);
    }
    friend bool operator==(const Vector3XYZ&, const Vector3XYZ&) = default;
};

struct EnemySpawnData {
    ids::EnemyID ID;
    std::int64_t ElementID = 0; // index into the spawner's spawnable scenes
    Vector3XYZ Coords;          // initial position

    static gd::json::Fields<EnemySpawnData> describe() {
        return gd::json::Fields<EnemySpawnData>("EnemySpawnData")
            .Add("id", &EnemySpawnData::ID)
            .Add("element-id", &EnemySpawnData::ElementID)
            .Add("coords", &EnemySpawnData::Coords);
    }
    friend bool operator==(const EnemySpawnData&, const EnemySpawnData&) = default;
};

} // namespace pkg::data
