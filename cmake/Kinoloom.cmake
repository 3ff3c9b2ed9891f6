# kl_library(NAME [SOURCES f...] [DEPS t...])
# A static library of the calling folder. Without SOURCES it takes every .cpp of the
# folder; a folder with no .cpp yet becomes an interface library, so headers can land
# before their implementation.
function(kl_library name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS" ${ARGN})
  # SOURCES given but empty (a filtered glob that matched nothing) means no sources.
  if(NOT KL_SOURCES AND NOT "SOURCES" IN_LIST KL_KEYWORDS_MISSING_VALUES)
    file(GLOB KL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(KL_SOURCES)
    add_library(${name} STATIC ${KL_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    target_link_libraries(${name} PUBLIC ${KL_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${KL_DEPS})
  endif()
endfunction()

# kl_test(NAME SOURCES f... DEPS t...)
# One GoogleTest executable; the shared main sets the offscreen Qt platform first.
function(kl_test name)
  cmake_parse_arguments(KL "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${KL_SOURCES})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE kl_test_main ${KL_DEPS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    KINOLOOM_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    KINOLOOM_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KINOLOOM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
