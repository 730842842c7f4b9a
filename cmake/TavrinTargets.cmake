# Compiler and warning policy for our own code only: link tavrinPolicy privately.
add_library(tavrinPolicy INTERFACE)
target_compile_options(tavrinPolicy INTERFACE -Wall -Wextra)
# Every start binds the symbols our libraries use at load time, before main. Inline functions stay inside
# the library that uses them, and a library's calls to its own functions are bound when it is linked, as
# Qt's own libraries do: thousands fewer bindings at each start. Local statics of inline functions stay
# one per program (the compiler keeps them unique).
target_compile_options(tavrinPolicy INTERFACE -fvisibility-inlines-hidden)
target_link_options(tavrinPolicy INTERFACE
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:-Wl,-Bsymbolic-functions>)
target_compile_definitions(tavrinPolicy INTERFACE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
if(TAVRIN_SANITIZE)
  # The tests' own sources (targets marked by tavrin_test_code) are checked for addressing faults only:
  # the undefined-behaviour checks stay on the program's code they drive, and on the tests' sources they
  # cost about two fifths of the whole build's time.
  set(_test_code "$<BOOL:$<TARGET_PROPERTY:TAVRIN_TEST_CODE>>")
  target_compile_options(tavrinPolicy INTERFACE
    "$<$<NOT:${_test_code}>:-fsanitize=address$<COMMA>undefined;-fno-sanitize-recover=undefined>"
    "$<${_test_code}:-fsanitize=address>" -fno-omit-frame-pointer)
  target_link_options(tavrinPolicy INTERFACE -fsanitize=address,undefined)
endif()

# Marks targets built from the tests' own sources (see the sanitizers above).
function(tavrin_test_code)
  set_target_properties(${ARGN} PROPERTIES TAVRIN_TEST_CODE ON)
endfunction()

# The Qt and standard headers nearly every source includes, parsed once per target.
function(tavrin_precompile target)
  target_precompile_headers(${target} PRIVATE
    <QByteArray> <QDateTime> <QHash> <QList> <QObject> <QString> <QStringList> <QVariant>
    <atomic> <functional> <memory> <mutex> <optional>)
endfunction()

# The plain C version symbols every support library exports:
#   <name>VersionNumber (double) and <name>VersionString ("@(#)PROGRAM:<name>  PROJECT:<name>-1\n").
function(tavrin_version_symbols target name)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp)
  file(WRITE ${out}.in
"extern \"C\" {
__attribute__((visibility(\"default\"))) extern const double ${name}VersionNumber;
__attribute__((visibility(\"default\"))) extern const unsigned char ${name}VersionString[];
const double ${name}VersionNumber = 1.0;
const unsigned char ${name}VersionString[] = \"@(#)PROGRAM:${name}  PROJECT:${name}-1\\n\";
}
")
  configure_file(${out}.in ${out} COPYONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# A shared library of ours: sources of its folder, SONAME version 1.
#   tavrin_shared_library(target [EXCLUDE regex]): sources matching regex are left to another target.
function(tavrin_shared_library target)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${target} SHARED ${_src})
  set_target_properties(${target} PROPERTIES VERSION 1.0.0 SOVERSION 1)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE tavrinPolicy)
  tavrin_precompile(${target})
endfunction()

# One GoogleTest executable for a test folder; every *.cpp in it is part of it.
function(tavrin_test target)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${_src})
  target_link_libraries(${target} PRIVATE tavrinTestMain tavrinPolicy ${ARGN})
  tavrin_test_code(${target})
  # The tests' shared precompiled header (tests/CMakeLists.txt).
  target_precompile_headers(${target} REUSE_FROM tavrinTestPch)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAVRIN_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVRIN_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
endfunction()
