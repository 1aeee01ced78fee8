# The steps that several folders' targets share, written once.
include_guard(GLOBAL)

# What every unit of the filter is compiled with, wherever its objects end up: no
# exceptions, no RTTI, on Linux nothing visible but what the export macro marks, and on
# Windows the exports' declarations without dllimport.
function(clp_filter_flags target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  if(WIN32)
    target_compile_definitions(${target} PRIVATE CLPFILTER_BUILDING)
  else()
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# A DLL whose .def file exports undecorated names (hostFileOpen, not hostFileOpen@12). The
# linker's own import library would name the undecorated symbols too, which the decorated
# __stdcall references of its users do not match; dlltool -k makes one that maps the
# decorated symbols onto the undecorated imports. -static takes winpthread in, so Wine
# needs no DLL beside it.
function(clp_undecorated_dll target def_file)
  find_program(CLP_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
  target_sources(${target} PRIVATE ${def_file})
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  target_link_options(${target} PRIVATE -Wl,--kill-at -static)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CLP_DLLTOOL} -k -d ${def_file} -D $<TARGET_FILE_NAME:${target}>
            -l $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
endfunction()

# A GoogleTest program, its cases discovered as ctest tests named PREFIX<suite>.<case>.
#
#   clp_test_program(name PREFIX "area." SOURCES ... [LIBRARIES ...] [LOADS_FILTER]
#                    [DRAWS] [PROPERTIES ...])
#
# LOADS_FILTER: the program loads the filter library by name, so it is built first.
# DRAWS: the program calls GDI itself (CLP_GDI: gdi32, or the stand-in on Linux).
# PROPERTIES are set on every discovered test.
function(clp_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "LOADS_FILTER;DRAWS" "PREFIX" "SOURCES;LIBRARIES;PROPERTIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "clp_test_program(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main)
  if(ARG_LOADS_FILTER)
    add_dependencies(${name} clpfilter)
  endif()
  if(ARG_DRAWS)
    target_link_libraries(${name} PRIVATE ${CLP_GDI})
  endif()
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  # The first run under Wine makes its prefix, which takes longer than the default 5 s.
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 120 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# Every directory's targets, from `dir` down.
function(clp_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    clp_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Stops the configure when one of the tree's source files is compiled by two targets: a
# unit shared by several programs belongs in a library of its own, built once with one
# set of flags.
function(clp_require_units_built_once)
  clp_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(c|cc|cpp)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
      if(NOT path MATCHES "^${CMAKE_SOURCE_DIR}/")
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "${path}" key)
      if(DEFINED clp_unit_${key})
        message(FATAL_ERROR "${path} is compiled by both ${clp_unit_${key}} and ${target}: "
                            "put it in a library they both link")
      endif()
      set(clp_unit_${key} ${target})
    endforeach()
  endforeach()
endfunction()
