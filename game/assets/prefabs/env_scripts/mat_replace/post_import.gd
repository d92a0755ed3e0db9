@tool
extends EditorScenePostImport

# Every imported model whose import names this script gets the project's materials on the
# surfaces the table lists (table.json beside this script), by the library's ImportGLB.
func _post_import(scene):
	var replacement = ImportGLB.new()
	replacement.iterate(scene)
	replacement.free()
	return scene
