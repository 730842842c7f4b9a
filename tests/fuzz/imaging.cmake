# Image files are outside data: the APNG and GIF frame readers, the EXIF reader and the whole image source.
# The targets compile the image I/O sources directly rather than link the large application library.
set(_imaging_dir ${CMAKE_SOURCE_DIR}/document/imaging)
set(_imaging_src
  ${_imaging_dir}/imageSource.cpp ${_imaging_dir}/apngReader.cpp ${_imaging_dir}/gifReader.cpp
  ${_imaging_dir}/exifReader.cpp ${_imaging_dir}/jpegDecoder.cpp ${_imaging_dir}/webpImage.cpp
  ${_imaging_dir}/imageTypeIdentifiers.cpp)
set(_imaging_libs Qt6::Gui PkgConfig::TURBOJPEG PkgConfig::LIBPNG PkgConfig::LIBWEBP GIF::GIF)
foreach(_t apngReaderFuzz gifReaderFuzz exifReaderFuzz imageSourceFuzz)
  tavrin_fuzz(${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp ${_imaging_libs})
  target_sources(${_t} PRIVATE ${_imaging_src})
  target_include_directories(${_t} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()
