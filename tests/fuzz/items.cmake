# Keyed archives arrive from files, the pasteboard, drops and the network: the unarchiver with the program's
# own classes, the items pasted or dropped from other processes, and the reading history's file.
foreach(_t keyedUnarchiverFuzz pasteboardItemFuzz historyFileFuzz)
  tavrin_fuzz(${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp tavrinCore)
endforeach()
