# Settings files, bookmarks and plists from archives are outside data.
tavrin_fuzz(plistFuzz ${CMAKE_CURRENT_LIST_DIR}/plistFuzz.cpp tavoPlatform Qt6::Core)
