# Image files are outside data: the JPEG and WebP decoders on their own, the APNG and GIF frame readers, the
# EXIF reader, the whole image source, and the rewrite of a page's orientation in its own bytes.
foreach(_t jpegDecoderFuzz webpImageFuzz apngReaderFuzz gifReaderFuzz exifReaderFuzz imageSourceFuzz pageOrientationFuzz)
  tavrin_fuzz(${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp tavrinCore)
endforeach()
