// The classDB table: the typed wrapper an engine Object read into gd::Any becomes, looked up by
// the engine class name of the object.
#include "internal/gdclass/engine_classes.h"

#include "api/all_classes.h"
#include "internal/variant.h"

#include <unordered_map>

namespace gd::gdclass {

namespace {

// Every wrapper family of the build but Object and RefCounted, whose objects stay bare
// references, as do those of game classes.
// clang-format off
#define GD_TYPED_ENGINE_CLASSES(X) \
    X(AcceptDialog) X(Animation) X(AnimationLibrary) X(AnimationMixer) X(AnimationNode) \
    X(AnimationPlayer) X(AnimationRootNode) X(AnimationTree) X(Area3D) X(ArrayMesh) \
    X(AudioBusLayout) X(AudioEffect) X(AudioEffectInstance) X(AudioListener2D) X(AudioListener3D) \
    X(AudioSample) X(AudioSamplePlayback) X(AudioServer) X(AudioStream) X(AudioStreamPlayback) \
    X(AudioStreamPlayer) X(BaseButton) X(BaseMaterial3D) X(BoxContainer) X(BoxMesh) X(BoxShape3D) \
    X(Button) X(CallbackTweener) X(Camera2D) X(Camera3D) X(CameraAttributes) X(CanvasItem) \
    X(CanvasLayer) X(CharacterBody3D) X(CheckBox) X(CheckButton) X(ClassDB) X(CollisionObject3D) \
    X(CollisionShape3D) X(ColorRect) X(Compositor) X(CompositorEffect) X(CompressedTexture2D) \
    X(ConcavePolygonShape3D) X(ConfigFile) X(ConfirmationDialog) X(Container) X(Control) \
    X(ConvexPolygonShape3D) X(CryptoKey) X(Curve3D) X(DirAccess) X(DirectionalLight3D) \
    X(DisplayServer) X(ENetConnection) X(ENetMultiplayerPeer) X(ENetPacketPeer) \
    X(EditorCommandPalette) X(EditorContextMenuPlugin) X(EditorDebuggerPlugin) \
    X(EditorDebuggerSession) X(EditorDock) X(EditorExportPlatform) X(EditorExportPlugin) \
    X(EditorExportPreset) X(EditorFileSystem) X(EditorFileSystemDirectory) X(EditorImportPlugin) \
    X(EditorInspector) X(EditorInspectorPlugin) X(EditorInterface) X(EditorNode3DGizmo) \
    X(EditorNode3DGizmoPlugin) X(EditorPaths) X(EditorPlugin) X(EditorProperty) \
    X(EditorResourceConversionPlugin) X(EditorResourcePreview) X(EditorResourcePreviewGenerator) \
    X(EditorResourceTooltipPlugin) X(EditorSceneFormatImporter) X(EditorScenePostImportPlugin) \
    X(EditorSelection) X(EditorSettings) X(EditorSyntaxHighlighter) X(EditorToaster) \
    X(EditorTranslationParserPlugin) X(EditorUndoRedoManager) X(Engine) X(Environment) \
    X(FileAccess) X(FileSystemDock) X(Font) X(GeometryInstance3D) X(GodotInstance) \
    X(GridContainer) X(HBoxContainer) X(HScrollBar) X(HSlider) X(Image) X(ImageTexture) X(Input) \
    X(InputEvent) X(InputEventAction) X(InputEventFromWindow) X(InputEventJoypadButton) \
    X(InputEventKey) X(InputEventMouse) X(InputEventMouseButton) X(InputEventMouseMotion) \
    X(InputEventShortcut) X(InputEventWithModifiers) X(IntervalTweener) X(KinematicCollision3D) \
    X(Label) X(Label3D) X(LabelSettings) X(Light3D) X(LineEdit) X(Logger) X(MainLoop) \
    X(MarginContainer) X(Marker3D) X(Material) X(Mesh) X(MeshConvexDecompositionSettings) \
    X(MeshInstance3D) X(MultiMesh) X(MultiplayerAPI) X(MultiplayerPeer) X(MultiplayerSpawner) \
    X(MultiplayerSynchronizer) X(NativeMenu) X(Node) X(Node2D) X(Node3D) X(Node3DGizmo) \
    X(ORMMaterial3D) X(OS) X(OfflineMultiplayerPeer) X(OmniLight3D) X(OptionButton) \
    X(PackedScene) X(PacketPeer) X(PanelContainer) X(Path3D) X(PathFollow3D) X(PhysicsBody3D) \
    X(PhysicsDirectBodyState3D) X(PhysicsDirectSpaceState2D) X(PhysicsDirectSpaceState3D) \
    X(PhysicsMaterial) X(PhysicsPointQueryParameters2D) X(PhysicsPointQueryParameters3D) \
    X(PhysicsRayQueryParameters2D) X(PhysicsRayQueryParameters3D) X(PhysicsServer3D) \
    X(PhysicsServer3DRenderingServerHandler) X(PhysicsShapeQueryParameters2D) \
    X(PhysicsShapeQueryParameters3D) X(PhysicsTestMotionParameters3D) \
    X(PhysicsTestMotionResult3D) X(Popup) X(PopupMenu) X(PrimitiveMesh) X(ProgressBar) \
    X(ProjectSettings) X(RDAttachmentFormat) X(RDFramebufferPass) X(RDPipelineColorBlendState) \
    X(RDPipelineColorBlendStateAttachment) X(RDPipelineDepthStencilState) \
    X(RDPipelineMultisampleState) X(RDPipelineRasterizationState) \
    X(RDPipelineSpecializationConstant) X(RDSamplerState) X(RDShaderSPIRV) X(RDShaderSource) \
    X(RDTextureFormat) X(RDTextureView) X(RDUniform) X(RDVertexAttribute) X(Range) X(RayCast3D) \
    X(RenderData) X(RenderSceneBuffers) X(RenderSceneBuffersConfiguration) X(RenderSceneData) \
    X(RenderingDevice) X(RenderingServer) X(Resource) X(ResourceFormatLoader) X(ResourceImporter) \
    X(ResourceLoader) X(SceneMultiplayer) X(SceneReplicationConfig) X(SceneState) X(SceneTree) \
    X(SceneTreeTimer) X(Script) X(ScriptBacktrace) X(ScriptCreateDialog) X(ScriptEditor) \
    X(ScriptEditorBase) X(ScriptLanguage) X(ScrollBar) X(ScrollContainer) X(Shader) \
    X(ShaderMaterial) X(Shape3D) X(Shortcut) X(Skeleton3D) X(SkeletonModifier3D) X(Skin) \
    X(SkinReference) X(Sky) X(Slider) X(SphereShape3D) X(SpotLight3D) X(SpringArm3D) X(Sprite3D) \
    X(SpriteBase3D) X(StandardMaterial3D) X(StaticBody3D) X(StyleBox) X(SubViewport) \
    X(SubViewportContainer) X(SubtweenTweener) X(SyntaxHighlighter) X(TLSOptions) X(TextEdit) \
    X(TextServer) X(Texture) X(Texture2D) X(TextureRect) X(Theme) X(Timer) X(TriangleMesh) \
    X(Tween) X(Tweener) X(UndoRedo) X(VBoxContainer) X(VScrollBar) X(Viewport) X(ViewportTexture) \
    X(VisualInstance3D) X(Window) X(World2D) X(World3D) X(WorldEnvironment) X(X509Certificate)
// clang-format on

template <typename C>
gd::Any Typed(const gdreference::Object& object) {
    // One instance of this template exists for each listed class. All share one signature whatever
    // wrapper they build, so their addresses fit the single Maker type. The dynamic value holds
    // the wrapper type itself, so code that later inspects the value sees that class and not a
    // plain object.
    return gd::Any::New(C(object));
}

using Maker = gd::Any (*)(const gdreference::Object&);

// Complete before the main function starts and never written after, so read without a lock.
const std::unordered_map<std::string_view, Maker>& Table() {
    // Filled by the first call; C++ makes concurrent first calls wait for that one initialisation.
    // The macro turns each name in the list into a pair, so X(Node) becomes gd::Node::class_name
    // with the address of Typed<gd::Node>. To add a class, add its name to the list: its wrapper
    // needs a class_name and a constructor from an object reference. The keys are views that copy
    // no text, so each class_name must stay valid as long as the table does.
    static const std::unordered_map<std::string_view, Maker> table = {
#define GD_TYPED_ENTRY(name) {gd::name::class_name, &Typed<gd::name>},
        GD_TYPED_ENGINE_CLASSES(GD_TYPED_ENTRY)
#undef GD_TYPED_ENTRY
    };
    return table;
}

} // namespace

// The name is matched exactly and no parent class is tried. With "Node3D" the result holds a
// gd::Node3D, while an engine class outside the list stays a bare reference even when its parent
// is listed. The object is not compared with the name here, so the caller must pass the name that
// belongs to it.
gd::Any ObjectAs(std::string_view class_name, const gdreference::Object& object) {
    const auto& table = Table();
    if (const auto found = table.find(class_name); found != table.end()) {
        return found->second(object);
    }
    // Not a failure: the caller still gets the object, only without a typed wrapper. Code that
    // reads such a value has to expect a plain gdreference::Object as well as the wrapper types.
    return gd::Any::New(object);
}

// Collects the table's keys into a new vector that the caller may sort or change freely. The views
// inside still point at the wrappers' own class_name texts, not at copies. Asking for the names
// builds the table if nothing has done so yet.
std::vector<std::string_view> TypedEngineClasses() {
    std::vector<std::string_view> out;
    out.reserve(Table().size());
    for (const auto& [name, maker] : Table()) {
        out.push_back(name);
    }
    return out;
}

// InstallCallbacks calls this from a static initialiser while the library loads. It stores one
// function address and does not touch the table, so nothing here allocates or can throw, in
// keeping with noexcept, and the wrappers' names are not read yet.
void InstallObjectAs() noexcept {
    // The two names differ: the left one is the hook variable in the internal namespace, the right
    // one the function defined above.
    internal::ObjectAs = &ObjectAs;
}

} // namespace gd::gdclass
