# RAR block headers come from untrusted files: the scanner must bound every size and count.
tavrin_fuzz(rarHeaderScannerFuzz ${CMAKE_CURRENT_LIST_DIR}/rarHeaderScannerFuzz.cpp tavoPlatform Qt6::Core PkgConfig::UCHARDET)
target_sources(rarHeaderScannerFuzz PRIVATE ${CMAKE_SOURCE_DIR}/document/archives/rarHeaderScanner.cpp
  ${CMAKE_SOURCE_DIR}/document/archives/entryNameDecoder.cpp)
target_include_directories(rarHeaderScannerFuzz PRIVATE ${CMAKE_SOURCE_DIR})
