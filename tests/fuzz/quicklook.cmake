# The thumbnailer reads archives from anywhere: its reader on any bytes, and the listing tree on any paths.
tavrin_fuzz(partialArchiveParserFuzz ${CMAKE_CURRENT_LIST_DIR}/partialArchiveParserFuzz.cpp folwenCore)
tavrin_fuzz(archivedFileTreeFuzz ${CMAKE_CURRENT_LIST_DIR}/archivedFileTreeFuzz.cpp tavoArchivedFile)
