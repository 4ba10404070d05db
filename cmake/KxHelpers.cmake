# kx_library(NAME DIR [RECURSE] [EXCEPT SUBFOLDER...] [LIBS ...]): a static library of every .cpp
# in DIR, and with RECURSE in its subfolders too (a layer split by concern is still one library),
# but for the subfolders named after EXCEPT (a library of their own).
function(kx_library NAME DIR)
  cmake_parse_arguments(A "RECURSE" "" "LIBS;EXCEPT" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${DIR}/*.cpp ${DIR}/*.c)
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${DIR}/*.cpp ${DIR}/*.c)
  endif()
  foreach(_sub ${A_EXCEPT})
    list(FILTER _src EXCLUDE REGEX "^${DIR}/${_sub}/")
  endforeach()
  add_library(${NAME} STATIC ${_src})
  target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${NAME} PUBLIC ${A_LIBS})
endfunction()

# kx_tests(DIR LIBS ... [LABELS ...]): one GoogleTest executable per *_test.cpp in DIR and its
# subfolders (the tests mirror the source tree), each a CTest test named after DIR's path below
# tests/ and the file (tests/platform/qt/display_test.cpp: platform_qt_display_test). A subfolder
# with a CMakeLists.txt of its own is left to it: it links other libraries.
# Tests find the fixture maker through $KXFIXTURE and the source tree through $KX_SOURCE_DIR.
# Files named *_x11_test.cpp run under tests/support/run_on_xvfb.sh, on a virtual X display.
# The files named in WINDOW_PROGRAMS (without .cpp) are linked as the program itself is, loading
# the map module (kx_window_program), instead of linking kx_ui and the map panel of LIBS in.
function(kx_tests DIR)
  cmake_parse_arguments(A "" "" "LIBS;LABELS;EXTRA_SOURCES;WINDOW_PROGRAMS" ${ARGN})
  # The thread-sanitizer build runs only the threaded tests, the files named *_mt_test.cpp.
  if(KX_SANITIZE STREQUAL "thread")
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${DIR}/*_mt_test.cpp)
  else()
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${DIR}/*_test.cpp)
  endif()
  file(GLOB_RECURSE _own CONFIGURE_DEPENDS ${DIR}/*/CMakeLists.txt)
  foreach(_c ${_own})
    get_filename_component(_owner ${_c} DIRECTORY)
    foreach(_t ${_tests})
      string(FIND "${_t}" "${_owner}/" _at)
      if(_at EQUAL 0)
        list(REMOVE_ITEM _tests ${_t})
      endif()
    endforeach()
  endforeach()
  file(RELATIVE_PATH _dir ${CMAKE_SOURCE_DIR}/tests ${DIR})
  string(REPLACE "/" "_" _dir "${_dir}")
  foreach(_t ${_tests})
    get_filename_component(_name ${_t} NAME_WE)
    set(_exe ${_dir}_${_name})
    add_executable(${_exe} ${_t} ${A_EXTRA_SOURCES})
    target_include_directories(${_exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    set(_libs ${A_LIBS})
    if(_name IN_LIST A_WINDOW_PROGRAMS)
      list(REMOVE_ITEM _libs kx_ui kx_map_objects)
      kx_window_program(${_exe})
    endif()
    target_link_libraries(${_exe} PRIVATE ${_libs} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    # The files named *_x11_test.cpp run on a virtual X display of their own.
    if(_name MATCHES "_x11_test$")
      add_test(NAME ${_exe} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run_on_xvfb.sh
               $<TARGET_FILE:${_exe}> WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${_exe} PROPERTIES SKIP_RETURN_CODE 77)
      set(_platform "QT_QPA_PLATFORM=xcb")
    else()
      add_test(NAME ${_exe} COMMAND ${_exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set(_platform "QT_QPA_PLATFORM=offscreen")
    endif()
    set(_env "KX_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "KX_BINARY_DIR=${CMAKE_BINARY_DIR}"
             "${_platform}" "SDL_AUDIODRIVER=dummy" "TZ=UTC"
             "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
    list(APPEND _env "KXFIXTURE=$<TARGET_FILE:kxfixture>")
    add_dependencies(${_exe} kxfixture)
    set_tests_properties(${_exe} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 600)
    if(A_LABELS)
      set_tests_properties(${_exe} PROPERTIES LABELS "${A_LABELS}")
    endif()
  endforeach()
endfunction()
