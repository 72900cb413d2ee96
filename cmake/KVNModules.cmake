# kvn_module([DEPENDS Layer/Subject...] [LINKS targets...] [PRIVATE_LINKS targets...]): the
# subject folder that calls it becomes the static library <Layer>_<Subject>, built from the
# folder's .cpp files.
#
# Each module has an include root of its own that holds only its own folder, as
# "<Layer>/<Subject>", so `#include "KVNCore/Library/LibraryStore.hpp"` compiles only in a module
# that lists KVNCore/Library (directly or through a module it depends on). An include of a
# higher or sideways folder fails to compile. The direct dependencies are recorded for the
# include-table test, which checks every include line against them.
set(KVN_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

function(kvn_module_target out module)
  string(REPLACE "/" "_" target "${module}")
  set(${out} ${target} PARENT_SCOPE)
endfunction()

function(kvn_module)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LINKS;PRIVATE_LINKS" ${ARGN})
  get_filename_component(subject ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_filename_component(layer_dir ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  get_filename_component(layer ${layer_dir} NAME)
  set(module ${layer}/${subject})
  kvn_module_target(target ${module})

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()

  set(root ${KVN_INCLUDE_ROOTS}/${target})
  file(MAKE_DIRECTORY ${root}/${layer})
  if(NOT EXISTS ${root}/${module})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${module} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})

  foreach(dependency ${ARG_DEPENDS})
    kvn_module_target(dependency_target ${dependency})
    target_link_libraries(${target} ${scope} ${dependency_target})
  endforeach()
  if(ARG_LINKS)
    target_link_libraries(${target} ${scope} ${ARG_LINKS})
  endif()
  if(ARG_PRIVATE_LINKS)
    if(sources)
      target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LINKS})
    else()
      message(FATAL_ERROR "${module}: PRIVATE_LINKS need sources")
    endif()
  endif()

  set_property(GLOBAL APPEND PROPERTY KVN_MODULES ${module})
  set_property(GLOBAL PROPERTY KVN_MODULE_DEPENDS_${target} ${ARG_DEPENDS})
  set(KVN_MODULE_TARGET ${target} PARENT_SCOPE)
endfunction()

# kvn_layer(NAME): the umbrella target NAME links every module of the layer, for tests and
# benchmarks that exercise a whole layer. Call after the layer's modules are added.
function(kvn_layer name)
  add_library(${name} INTERFACE)
  get_property(modules GLOBAL PROPERTY KVN_MODULES)
  foreach(module ${modules})
    if(module MATCHES "^${name}/")
      kvn_module_target(target ${module})
      target_link_libraries(${name} INTERFACE ${target})
    endif()
  endforeach()
endfunction()

# Writes the table of modules and their direct dependencies for the include-table test.
function(kvn_write_module_table file)
  get_property(modules GLOBAL PROPERTY KVN_MODULES)
  set(content "")
  foreach(module ${modules})
    kvn_module_target(target ${module})
    get_property(depends GLOBAL PROPERTY KVN_MODULE_DEPENDS_${target})
    string(REPLACE ";" " " depends "${depends}")
    string(APPEND content "${module}: ${depends}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()
