# The platform layer's parsers of outside data: property lists (settings, bookmarks, plists from archives).
tavrin_fuzz(plistFuzz ${CMAKE_CURRENT_LIST_DIR}/plistFuzz.cpp tavoPlatform Qt6::Core)
