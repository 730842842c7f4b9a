# Keyed archives arrive from files, the pasteboard, drops and the network.
tavrin_fuzz(keyedUnarchiverFuzz ${CMAKE_CURRENT_LIST_DIR}/keyedUnarchiverFuzz.cpp tavoPlatform)
