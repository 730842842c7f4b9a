/*
 * Looks up type identifiers from a path or a bare extension and checks the two answers drawn from
 * them: whether a decoder exists and whether the type is camera raw. The second test feeds the
 * result of the extension lookup straight into those questions, so a wrong mapping can surface
 * there as a wrong answer too.
 */
#include "document/imaging/imageTypeIdentifiers.h"

#include <gtest/gtest.h>

TEST(imageTypeIdentifiersTest, extensionsMapToTheirPreferredIdentifier)
{
    // The rows cover upper and lower case, a dot inside a directory name, and three names without
    // a usable extension: no dot, a trailing dot and an empty name.
    const struct {
        const char* name;
        const char* identifier; // null: no identifier
    } cases[] = {
        { "a.jpg", "public.jpeg" },
        { "a.JPEG", "public.jpeg" },
        { "a.png", "public.png" },
        { "a.gif", "com.compuserve.gif" },
        { "a.tif", "public.tiff" },
        { "a.TIFF", "public.tiff" },
        { "a.bmp", "com.microsoft.bmp" },
        { "a.webp", "org.webmproject.webp" },
        { "a.pdf", "com.adobe.pdf" },
        { "a.tga", "com.truevision.tga-image" },
        { "dir.x/a.psd", "com.adobe.photoshop-image" },
        { "a.xyz", nullptr },
        { "noextension", nullptr },
        { "a.", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases) {
        const QString id = imageTypeIdentifiers::preferredIdentifierForPath(QString::fromLatin1(c.name));
        if (c.identifier) {
            EXPECT_EQ(id, QString::fromLatin1(c.identifier)) << c.name;
        } else {
            // An empty but non-null string would fail here, so no match has to come back as a null
            // QString.
            EXPECT_TRUE(id.isNull()) << c.name;
        }
    }
}

TEST(imageTypeIdentifiersTest, decodersAndCameraRaw)
{
    for (const char* ext : { "jpg", "png", "gif", "tif", "bmp", "webp", "tga", "ico", "icns" })
        EXPECT_TRUE(imageTypeIdentifiers::hasDecoder(
            imageTypeIdentifiers::preferredIdentifierForExtension(QString::fromLatin1(ext))))
            << ext;
    // psd and pdf have identifiers in the table above and still no decoder: recognising a type and
    // decoding it are separate answers.
    for (const char* ext : { "psd", "jp2", "exr", "heic", "heif", "avif", "pdf", "cr2", "nef", "dng", "arw" })
        EXPECT_FALSE(imageTypeIdentifiers::hasDecoder(
            imageTypeIdentifiers::preferredIdentifierForExtension(QString::fromLatin1(ext))))
            << ext;
    for (const char* ext : { "cr2", "nef", "dng", "arw", "orf", "raf", "rw2" })
        EXPECT_TRUE(imageTypeIdentifiers::isCameraRaw(
            imageTypeIdentifiers::preferredIdentifierForExtension(QString::fromLatin1(ext))))
            << ext;
    EXPECT_FALSE(imageTypeIdentifiers::isCameraRaw(tiffTypeIdentifier));
}
