# The FTP listing parser on arbitrary LIST bodies and encoding codes.
tavrin_fuzz(ftpListingFuzz ${CMAKE_CURRENT_LIST_DIR}/ftpListingFuzz.cpp tavoFTP tavoPlatform Qt6::Core)
