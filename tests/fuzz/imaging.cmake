# Image files are outside data: the JPEG and WebP decoders on their own, the APNG and GIF frame readers, the
# EXIF reader and the whole image source.
foreach(_t jpegDecoderFuzz webpImageFuzz apngReaderFuzz gifReaderFuzz exifReaderFuzz imageSourceFuzz)
  tavrin_fuzz(${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp tavrinCore)
endforeach()
