# Sources whose file-local names clash with a neighbour's compile alone in a batched build.
function(tavrin_unity_alone target)
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

if(TAVRIN_UNITY)
  tavrin_unity_alone(tavoPlatform platform/OperationQueue.cpp platform/Plist.cpp platform/KeyedUnarchiver.cpp)
  tavrin_unity_alone(tavoFTP ftp/requestFtpDownload.cpp ftp/requestFtpList.cpp ftp/ftpServer.cpp)
  tavrin_unity_alone(tavrinCore
    document/readItemSource.cpp items/fileItemSourceManager.cpp
    locations/SidebarItemArchive.cpp locations/browserHistory.cpp locations/defaultHistoryItem.cpp
    viewer/animationGifController.cpp)
  if(TAVRIN_TESTS)
    tavrin_unity_alone(platformTests tests/platform/operationQueueIdleTest.cpp)
    tavrin_unity_alone(archivesTests
      tests/document/archives/rarArchiverTest.cpp tests/document/archives/readGroupArchiveTest.cpp)
    tavrin_unity_alone(imagingTests tests/document/imaging/imageSourceTest.cpp)
    tavrin_unity_alone(itemsTests
      tests/items/itemThumbnailTest.cpp tests/items/fileItemSourceTest.cpp tests/items/fileListItemTest.cpp
      tests/items/fileSystemItemTest.cpp)
    tavrin_unity_alone(displayTests tests/display/pageViewDrawingTest.cpp)
    tavrin_unity_alone(viewerTests tests/viewer/viewerNavigationTest.cpp tests/viewer/viewerRealStackTest.cpp)
    # Kept out of the batches so that adding it leaves the batches of the other viewer tests as they were.
    tavrin_unity_alone(viewerTests tests/viewer/viewerFileActionsTest.cpp)
  endif()
endif()
