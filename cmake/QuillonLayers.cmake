# The library's layers. Every folder of src/ that holds code is one layer: an object library
# quillon_<folder> ("/" becomes "_") built from the folder's .cpp files, which uses the layers
# it names and nothing else. A layer compiles against an include tree of its own that holds
# links to the headers of exactly those layers (and of what they depend on in turn), so an
# include of a layer it does not depend on fails to compile. The folder's *_test.cpp files
# make its test program, which links the layer's library.
#
# A program or library made from layers takes every object of each layer it names and of what
# those depend on, each once: classes, database backends and embedded procedures register
# themselves from static initialisers that nothing else references, so no object may be left
# out the way an archive member would be.

set_property(GLOBAL PROPERTY QUILLON_LIBRARY_LAYERS "")
set_property(GLOBAL PROPERTY QUILLON_ALL_LAYERS "")

# The layer's folder (relative to src/) as a target name part: db/sqlite -> db_sqlite.
function(_quillon_layer_name folder out)
  string(REPLACE "/" "_" n "${folder}")
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# The named layers and every layer they depend on, each once; `who` names the user in errors.
function(_quillon_closure out who)
  set(all "")
  foreach(folder IN LISTS ARGN)
    get_property(known GLOBAL PROPERTY QUILLON_CLOSURE_${folder} SET)
    if(NOT known)
      message(FATAL_ERROR "${who} uses ${folder}, which is not a layer added before it (src/CMakeLists.txt)")
    endif()
    get_property(closure GLOBAL PROPERTY QUILLON_CLOSURE_${folder})
    list(APPEND all ${closure})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Builds `target` from the objects of the named layers and of every layer they depend on.
function(quillon_link_layers target scope)
  _quillon_closure(all ${target} ${ARGN})
  foreach(folder IN LISTS all)
    _quillon_layer_name(${folder} n)
    target_link_libraries(${target} ${scope} quillon_${n})
  endforeach()
endfunction()

# Warnings for every target of the project: library, tests, benchmarks and tools alike.
function(quillon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# quillon_layer([DEPENDS folder...] [LIBS lib...] [TESTS_CREATE folder...] [NOT_IN_LIBRARY])
# TESTS_CREATE names later layers whose classes the layer creates by name at run time: its
# test program links them too, its code still cannot include them.
function(quillon_layer)
  cmake_parse_arguments(L "NOT_IN_LIBRARY" "" "DEPENDS;LIBS;TESTS_CREATE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  _quillon_layer_name(${folder} name)
  set(target quillon_${name})

  # What the layer may see: itself and, transitively, what it depends on.
  _quillon_closure(closure "layer ${folder}" ${L_DEPENDS})
  list(PREPEND closure ${folder})
  set_property(GLOBAL PROPERTY QUILLON_CLOSURE_${folder} ${closure})
  set_property(GLOBAL APPEND PROPERTY QUILLON_ALL_LAYERS ${folder})

  # The include tree: one link per header of each visible layer.
  set(tree ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${tree})
  foreach(visible IN LISTS closure)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${visible}/*.hpp)
    file(MAKE_DIRECTORY ${tree}/${visible})
    foreach(h IN LISTS headers)
      get_filename_component(base ${h} NAME)
      file(CREATE_LINK ${h} ${tree}/${visible}/${base} SYMBOLIC)
    endforeach()
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(NOT sources)
    message(FATAL_ERROR "layer ${folder} has no sources")
  endif()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${tree})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(${target} PRIVATE QUILLON_BUILDING_LIBRARY)
  quillon_warnings(${target})
  # Usage requirements (external libraries) of the layers below; their objects are taken
  # by whoever links, see quillon_link_layers.
  foreach(dep IN LISTS L_DEPENDS)
    _quillon_layer_name(${dep} n)
    target_link_libraries(${target} PUBLIC quillon_${n})
  endforeach()
  target_link_libraries(${target} PUBLIC ${L_LIBS})
  if(NOT L_NOT_IN_LIBRARY)
    set_property(GLOBAL APPEND PROPERTY QUILLON_LIBRARY_LAYERS ${folder})
  endif()

  # The folder's tests, made once every layer is known (quillon_add_layer_tests).
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    set_property(GLOBAL APPEND PROPERTY QUILLON_TESTED_LAYERS ${folder})
    set_property(GLOBAL PROPERTY QUILLON_TESTS_${folder} ${tests})
    set_property(GLOBAL PROPERTY QUILLON_TESTS_CREATE_${folder} ${L_TESTS_CREATE})
  endif()
endfunction()

# Fails the configuration when a folder of src/ holds code but is no layer: its code would
# not be built and its tests not run.
function(quillon_check_layers)
  get_property(layers GLOBAL PROPERTY QUILLON_ALL_LAYERS)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp)
  foreach(f IN LISTS files)
    get_filename_component(dir ${f} DIRECTORY)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${dir})
    if(NOT folder IN_LIST layers AND NOT (folder STREQUAL "testing" AND NOT QUILLON_BUILD_TESTS))
      message(FATAL_ERROR "src/${folder} holds ${f} but is not a layer: give it a CMakeLists.txt with quillon_layer() and add it to src/CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# One test program per layer with tests: its *_test.cpp files, the layer and the test support.
# Tests may include any private header (src/).
function(quillon_add_layer_tests)
  get_property(layers GLOBAL PROPERTY QUILLON_TESTED_LAYERS)
  foreach(folder IN LISTS layers)
    _quillon_layer_name(${folder} name)
    get_property(tests GLOBAL PROPERTY QUILLON_TESTS_${folder})
    get_property(created GLOBAL PROPERTY QUILLON_TESTS_CREATE_${folder})
    add_executable(${name}_tests ${tests})
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
    quillon_link_layers(${name}_tests PRIVATE ${folder} ${created} testing)
    target_compile_definitions(${name}_tests PRIVATE QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    quillon_warnings(${name}_tests)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QUILLON_CONFIG=${PROJECT_SOURCE_DIR}/etc/quillon.conf;QUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# Programs of the tree that reach private code (tools, benchmarks, fuzzers, the members demo):
# every layer of the library and the tools layer, with the private headers of src/.
function(quillon_link_private target)
  get_property(layers GLOBAL PROPERTY QUILLON_LIBRARY_LAYERS)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  quillon_link_layers(${target} PRIVATE ${layers} tools)
endfunction()
