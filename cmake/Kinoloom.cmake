# kl_library(NAME [SOURCES f...] [HEADERS h...] [FILES f...] [DEPS t...])
# A static library of the calling folder. Without SOURCES it takes every .cpp of the
# folder; a folder with no .cpp yet becomes an interface library, so headers can land
# before their implementation. FILES (see kl_split_folder) gives both at once.
#
# A library exposes only its own headers (without HEADERS: every .h of its folder), as
# "folder/File.h" under an include folder of its own in the build tree that holds links
# to just those files. A library sees another's headers only by linking it, so an include
# that the folder's CMakeLists.txt does not declare fails to compile.
function(kl_library name)
  cmake_parse_arguments(KL "" "" "SOURCES;HEADERS;FILES;DEPS" ${ARGN})
  if(DEFINED KL_FILES OR "FILES" IN_LIST KL_KEYWORDS_MISSING_VALUES)
    set(KL_SOURCES ${KL_FILES})
    list(FILTER KL_SOURCES INCLUDE REGEX "\\.cpp$")
    set(KL_HEADERS ${KL_FILES})
    list(FILTER KL_HEADERS INCLUDE REGEX "\\.h$")
    list(APPEND KL_KEYWORDS_MISSING_VALUES SOURCES HEADERS)
  endif()
  # SOURCES given but empty (a filtered glob that matched nothing) means no sources.
  if(NOT KL_SOURCES AND NOT "SOURCES" IN_LIST KL_KEYWORDS_MISSING_VALUES)
    file(GLOB KL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT KL_HEADERS AND NOT "HEADERS" IN_LIST KL_KEYWORDS_MISSING_VALUES)
    file(GLOB KL_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  kl_expose_headers(${name} include_root ${KL_HEADERS})
  if(KL_SOURCES)
    add_library(${name} STATIC ${KL_SOURCES})
    target_include_directories(${name} PUBLIC ${include_root})
    kl_warnings(${name})
    target_link_libraries(${name} PUBLIC ${KL_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${KL_DEPS})
  endif()
endfunction()

# kl_split_folder(REGEX OUT_MATCHING OUT_REST)
# Every .cpp and .h of the calling folder, split by whether its name matches REGEX: for a
# folder that holds two libraries (the settings and their dialogs, say).
function(kl_split_folder regex out_matching out_rest)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(matching ${files})
  list(FILTER matching INCLUDE REGEX "${regex}")
  set(rest ${files})
  list(FILTER rest EXCLUDE REGEX "${regex}")
  set(${out_matching} ${matching} PARENT_SCOPE)
  set(${out_rest} ${rest} PARENT_SCOPE)
endfunction()

# kl_expose_headers(NAME OUT_ROOT header...)
# Makes <build>/include/NAME/<folder under src>/<header> links and returns the root.
function(kl_expose_headers name out_root)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^\\.\\.")
    message(FATAL_ERROR "kl_library ${name}: ${CMAKE_CURRENT_SOURCE_DIR} is not under src/")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  # Made afresh at every configure, so a removed or renamed header is gone too.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS ARGN)
    get_filename_component(header ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(header_name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${header_name} SYMBOLIC)
  endforeach()
  set(${out_root} ${root} PARENT_SCOPE)
endfunction()

# For code that faults on purpose: keep the optimiser from reasoning the faulting access
# away (the second option is GCC's alone; clang has no such pass).
set(KL_REAL_FAULT_OPTIONS -fno-delete-null-pointer-checks
  $<$<CXX_COMPILER_ID:GNU>:-fno-isolate-erroneous-paths-dereference>)

# The warnings every target of ours compiles with, for GCC and clang alike.
function(kl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# kl_test(NAME SOURCES f... DEPS t...)
# One GoogleTest executable. The shared main gives it its own HOME, XDG folders and
# TMPDIR and sets the offscreen Qt platform first.
function(kl_test name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${KL_SOURCES})
  kl_warnings(${name})
  # Tests may reach any header (some compile a stage's sources on their own); the source
  # tree comes first so every header resolves to one path.
  target_include_directories(${name} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE kl_test_main ${KL_DEPS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    KINOLOOM_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KINOLOOM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
