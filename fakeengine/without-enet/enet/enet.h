// ENet's interface for the Windows stand-in engine, which is built without ENet: set-up fails, so
// a client's connection is refused at its start and the offline path and host mode run as usual.
#pragma once

#include <cstddef>
#include <cstdint>

using enet_uint8 = std::uint8_t;
using enet_uint16 = std::uint16_t;
using enet_uint32 = std::uint32_t;

constexpr enet_uint32 ENET_HOST_ANY = 0;
constexpr int ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT = 255;
constexpr enet_uint32 ENET_PACKET_FLAG_RELIABLE = 1;
constexpr enet_uint32 ENET_PACKET_FLAG_UNSEQUENCED = 2;

typedef struct _ENetHost ENetHost;
struct _ENetHost {
    std::size_t channelLimit;
};
typedef struct _ENetPeer ENetPeer;
struct _ENetPeer {
    enet_uint32 roundTripTime;
    enet_uint32 lastRoundTripTime;
};

struct ENetAddress {
    enet_uint32 host;
    enet_uint16 port;
};

typedef struct _ENetPacket ENetPacket;
using ENetPacketFreeCallback = void (*)(ENetPacket*);
struct _ENetPacket {
    std::size_t referenceCount;
    enet_uint32 flags;
    enet_uint8* data;
    std::size_t dataLength;
    ENetPacketFreeCallback freeCallback;
    void* userData;
};

enum ENetEventType {
    ENET_EVENT_TYPE_NONE = 0,
    ENET_EVENT_TYPE_CONNECT = 1,
    ENET_EVENT_TYPE_DISCONNECT = 2,
    ENET_EVENT_TYPE_RECEIVE = 3
};

struct ENetEvent {
    ENetEventType type;
    ENetPeer* peer;
    enet_uint8 channelID;
    enet_uint32 data;
    ENetPacket* packet;
};

// Nothing below runs once set-up has failed; each still answers as ENet does on failure.
inline int enet_initialize() noexcept {
    return -1;
}
inline void enet_deinitialize() noexcept {}
inline ENetHost* enet_host_create(const ENetAddress*, std::size_t, std::size_t, enet_uint32,
                                  enet_uint32) noexcept {
    return nullptr;
}
inline void enet_host_destroy(ENetHost*) noexcept {}
inline ENetPeer* enet_host_connect(ENetHost*, const ENetAddress*, std::size_t,
                                   enet_uint32) noexcept {
    return nullptr;
}
inline int enet_host_service(ENetHost*, ENetEvent*, enet_uint32) noexcept {
    return -1;
}
inline void enet_host_flush(ENetHost*) noexcept {}
inline int enet_address_set_host_ip(ENetAddress*, const char*) noexcept {
    return -1;
}
inline ENetPacket* enet_packet_create(const void*, std::size_t, enet_uint32) noexcept {
    return nullptr;
}
inline void enet_packet_destroy(ENetPacket*) noexcept {}
inline int enet_peer_send(ENetPeer*, enet_uint8, ENetPacket*) noexcept {
    return -1;
}
inline void enet_peer_disconnect_now(ENetPeer*, enet_uint32) noexcept {}
inline void enet_peer_timeout(ENetPeer*, enet_uint32, enet_uint32, enet_uint32) noexcept {}
