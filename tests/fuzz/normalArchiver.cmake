# The multi-format reader's listing and entry reads over libarchive, on any bytes.
tavrin_fuzz(normalArchiverFuzz ${CMAKE_CURRENT_LIST_DIR}/normalArchiverFuzz.cpp tavoPlatform Qt6::Core
  PkgConfig::UCHARDET PkgConfig::LIBARCHIVE)
target_sources(normalArchiverFuzz PRIVATE ${CMAKE_SOURCE_DIR}/document/archives/libarchiveCursor.cpp
  ${CMAKE_SOURCE_DIR}/document/archives/entryNameDecoder.cpp)
target_include_directories(normalArchiverFuzz PRIVATE ${CMAKE_SOURCE_DIR})
