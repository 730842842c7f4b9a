# tavrinHeaderCheck: every header of ours compiled alone, first in its own source, with the flags and
# precompiled headers of the library that uses it. A header that uses what it only forward-declares, or
# what an earlier source of a batch happened to include, fails here rather than in a developer's editor or
# an unbatched build. The objects are built without optimisation or debug information: only parsing counts.
set(_hc_folders platform support ftp access items tasks document locations quicklook ui display viewer browser
  remote app)
set(_hc_headers)
foreach(_d IN LISTS _hc_folders)
  file(GLOB_RECURSE _h CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${_d}/*.h)
  list(APPEND _hc_headers ${_h})
endforeach()
set(_hc_sources)
foreach(_h IN LISTS _hc_headers)
  string(REGEX REPLACE "\\.h$" ".cpp" _s "${CMAKE_BINARY_DIR}/headerCheck/${_h}")
  set(_content "#include \"${_h}\"\n")
  if(EXISTS ${_s})
    file(READ ${_s} _old)
  else()
    set(_old "")
  endif()
  if(NOT _old STREQUAL _content)
    file(WRITE ${_s} "${_content}")
  endif()
  list(APPEND _hc_sources ${_s})
endforeach()
add_library(tavrinHeaderCheck OBJECT ${_hc_sources})
set_target_properties(tavrinHeaderCheck PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
target_link_libraries(tavrinHeaderCheck PRIVATE tavrinCore folwenDrawing tavrinPolicy PkgConfig::LIBZIP
  PkgConfig::LIBARCHIVE PkgConfig::UCHARDET PkgConfig::TURBOJPEG PkgConfig::LIBPNG PkgConfig::LIBWEBP GIF::GIF
  PkgConfig::GIO PkgConfig::GLIB PkgConfig::PLIST PkgConfig::POPPLER PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
target_compile_options(tavrinHeaderCheck PRIVATE -O0 -g0 -fno-sanitize=all)
# The same precompiled headers as the application's library, so a header is parsed as an unbatched build
# parses it.
target_precompile_headers(tavrinHeaderCheck PRIVATE <QString> <QList> <QVariant> <QHash> <memory> <functional>)
