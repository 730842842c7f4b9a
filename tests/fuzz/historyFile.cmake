# The reading history's file is the user's to edit: its records are decoded as outside data.
tavrin_fuzz(historyFileFuzz ${CMAKE_CURRENT_LIST_DIR}/historyFileFuzz.cpp tavoPlatform Qt6::Core)
target_sources(historyFileFuzz PRIVATE ${CMAKE_SOURCE_DIR}/locations/defaultHistoryItem.cpp)
target_include_directories(historyFileFuzz PRIVATE ${CMAKE_SOURCE_DIR})
