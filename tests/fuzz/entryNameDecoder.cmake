# Archive entry names are raw bytes in an unknown encoding: detection and strict decoding of any bytes.
tavrin_fuzz(entryNameDecoderFuzz ${CMAKE_CURRENT_LIST_DIR}/entryNameDecoderFuzz.cpp tavoPlatform Qt6::Core PkgConfig::UCHARDET)
target_sources(entryNameDecoderFuzz PRIVATE ${CMAKE_SOURCE_DIR}/document/archives/entryNameDecoder.cpp)
target_include_directories(entryNameDecoderFuzz PRIVATE ${CMAKE_SOURCE_DIR})
