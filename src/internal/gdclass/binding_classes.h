// The binding's own engine classes: the main loop GoMainLoop and the editor plugin GoEditorPlugin.
#pragma once

namespace gd::gdclass {

// GoMainLoop, a SceneTree without methods or virtuals of its own: registered by the start-up
// sequence after every game class.
void RegisterMainLoop();
// GoMainLoop driving frames itself: initialize, process, physics_process and finalize, bound to
// the main loop's four virtuals.
void RegisterFrameMainLoop();
// At the editor level: the editor classes queued until then, then GoEditorPlugin, added to the
// editor's plugins when the engine runs the editor.
void RegisterEditorClasses();

} // namespace gd::gdclass
