# Archives are outside data: entry names in unknown encodings, RAR block headers, the zip reader, the
# multi-format reader over libarchive, and the listing the archive helper prints for what libarchive cannot read.
foreach(_t entryNameDecoderFuzz rarHeaderScannerFuzz zipArchiveFuzz normalArchiverFuzz unarListingFuzz)
  tavrin_fuzz(${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp tavrinCore)
endforeach()
