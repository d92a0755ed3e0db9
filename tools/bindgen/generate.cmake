# Generates the engine-class wrappers from GD_API_JSON into the build tree and adds them to gdcore.
set(GD_BINDGEN_PROFILE "" CACHE FILEPATH
  "Build profile: engine classes to wrap, one a line (empty: every class of the description)")

if(GD_BINDGEN_EXECUTABLE)
  set(gd_bindgen_command "${GD_BINDGEN_EXECUTABLE}")
  set(gd_bindgen_depends "${GD_BINDGEN_EXECUTABLE}")
else()
  set(gd_bindgen_command "$<TARGET_FILE:bindgen>")
  set(gd_bindgen_depends bindgen)
endif()

set(GD_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(gd_bindgen_stamp "${GD_GENERATED_DIR}/.bindgen-stamp")
set(gd_bindgen_inputs "${GD_API_JSON}")
if(GD_BINDGEN_PROFILE)
  list(APPEND gd_bindgen_inputs "${GD_BINDGEN_PROFILE}")
endif()

# The generator rewrites only files whose content changed, so the stamp can rerun it freely:
# dependents recompile only when a header they include really changed.
add_custom_command(
  OUTPUT "${gd_bindgen_stamp}"
  COMMAND ${gd_bindgen_command} --api "${GD_API_JSON}" --output "${GD_GENERATED_DIR}"
          --profile "${GD_BINDGEN_PROFILE}" --stamp "${gd_bindgen_stamp}" --quiet
  DEPENDS ${gd_bindgen_depends} ${gd_bindgen_inputs}
  COMMENT "Generating engine-class wrappers from ${GD_API_JSON}"
  VERBATIM)
add_custom_target(gd_generate_wrappers DEPENDS "${gd_bindgen_stamp}")

file(MAKE_DIRECTORY "${GD_GENERATED_DIR}")
target_include_directories(gdcore PUBLIC "${GD_GENERATED_DIR}")
add_dependencies(gdcore gd_generate_wrappers)
