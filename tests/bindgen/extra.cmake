# The generator's tests run it in-process (its core library) and as the built program.
if(TARGET bindgen_core)
  target_link_libraries(${target} PRIVATE bindgen_core)
  target_compile_definitions(${target} PRIVATE GD_BINDGEN_PATH="$<TARGET_FILE:bindgen>")
  add_dependencies(${target} bindgen)
else()
  # A build that names a prebuilt generator still tests the generator's own sources.
  find_package(nlohmann_json 3 REQUIRED)
  file(GLOB bindgen_sources "${CMAKE_SOURCE_DIR}/tools/bindgen/*.cpp")
  list(FILTER bindgen_sources EXCLUDE REGEX "/(main|hash)\\.cpp$")
  target_sources(${target} PRIVATE ${bindgen_sources})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tools/bindgen")
  include("${CMAKE_SOURCE_DIR}/tools/bindgen/hash.cmake")
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json gd_method_hash)
  target_compile_definitions(${target} PRIVATE GD_BINDGEN_PATH="${GD_BINDGEN_EXECUTABLE}")
endif()

# The wrappers of the small fixture must compile: generate them and build one translation unit.
if(TARGET bindgen)
  set(bindgen_small_dir "${CMAKE_CURRENT_BINARY_DIR}/bindgen_small")
  add_custom_command(
    OUTPUT "${bindgen_small_dir}/.bindgen-stamp"
    COMMAND bindgen --api "${dir}/fixtures/small.json" --output "${bindgen_small_dir}"
            --stamp "${bindgen_small_dir}/.bindgen-stamp" --quiet
    DEPENDS bindgen "${dir}/fixtures/small.json"
    VERBATIM)
  add_custom_target(bindgen_small_generated DEPENDS "${bindgen_small_dir}/.bindgen-stamp")
  set_source_files_properties("${dir}/fixtures/small_compiles.cc" PROPERTIES LANGUAGE CXX)
  add_library(bindgen_small_compiles OBJECT "${dir}/fixtures/small_compiles.cc")
  target_include_directories(bindgen_small_compiles PRIVATE "${bindgen_small_dir}"
                             "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(bindgen_small_compiles PRIVATE ${GD_WARNINGS})
  add_dependencies(bindgen_small_compiles bindgen_small_generated)
  add_dependencies(${target} bindgen_small_compiles)
endif()
