// Engine resource ids: the untyped id and one named id type per kind of engine resource.
#pragma once

#include <cstdint>

namespace gd::RID {

enum class Any : std::uint64_t {};

constexpr bool IsValid(Any id) noexcept {
    return id != Any{};
}
constexpr std::int64_t Int64(Any id) noexcept {
    return static_cast<std::int64_t>(id);
}

enum class AccessibilityElement : std::uint64_t {};
enum class CameraAttributes : std::uint64_t {};
enum class Camera : std::uint64_t {};
enum class Environment : std::uint64_t {};
enum class Canvas : std::uint64_t {};
enum class CanvasItem : std::uint64_t {};
enum class Texture : std::uint64_t {};
enum class Shape3D : std::uint64_t {};
enum class Space2D : std::uint64_t {};
enum class Space3D : std::uint64_t {};
enum class Font : std::uint64_t {};
enum class Body2D : std::uint64_t {};
enum class Body3D : std::uint64_t {};
enum class Framebuffer : std::uint64_t {};
enum class NavigationMap2D : std::uint64_t {};
enum class NavigationMap3D : std::uint64_t {};
enum class UniformBuffer : std::uint64_t {};
enum class Sampler : std::uint64_t {};
enum class VertexBuffer : std::uint64_t {};
enum class VertexArray : std::uint64_t {};
enum class IndexBuffer : std::uint64_t {};
enum class IndexArray : std::uint64_t {};
enum class Shader : std::uint64_t {};
enum class ShaderPlaceholder : std::uint64_t {};
enum class StorageBuffer : std::uint64_t {};
enum class TextureBuffer : std::uint64_t {};
enum class UniformSet : std::uint64_t {};
enum class Buffer : std::uint64_t {};
enum class RenderPipeline : std::uint64_t {};
enum class ComputePipeline : std::uint64_t {};
enum class Skeleton : std::uint64_t {};
enum class Viewport : std::uint64_t {};
enum class Scenario : std::uint64_t {};
enum class VisualInstance : std::uint64_t {};
enum class TextBuffer : std::uint64_t {};

} // namespace gd::RID
