// Whether the volume that would hold a path is here: below a mount root only when its volume is
// mounted, everywhere else always.
#include "platform/VolumePresence.h"

#include <gtest/gtest.h>

namespace {

TEST(volumePresenceTest, pathsBelowMountRootsNeedTheirVolume)
{
    const QStringList roots { QStringLiteral("/media/me"), QStringLiteral("/run/user/1000/gvfs/") };
    const QStringList mounted { QStringLiteral("/media/me/CARD"),
        QStringLiteral("/run/user/1000/gvfs/smb-share:server=h,share=s") };
    struct Case {
        const char* path;
        bool present;
    };
    const Case cases[] = {
        { "/media/me/CARD/comics/a.cbz", true },
        { "/media/me/CARD", true },
        { "/media/me/USB/comics/a.cbz", false },
        { "/media/me/CARD-2/a.cbz", false }, // a whole component, not a prefix
        { "/media/me", true }, // the root itself
        { "/media/meta/a.cbz", true }, // not below the root
        { "/run/user/1000/gvfs/smb-share:server=h,share=s/x/y.zip", true },
        { "/run/user/1000/gvfs/smb-share:server=h,share=t/y.zip", false },
        { "/home/me/books/a.cbz", true },
        { "/media/me/CARD/", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::volumeOfPathIsPresent(QString::fromLatin1(c.path), roots, mounted), c.present) << c.path;
    // A name typed decomposed is the same volume.
    const QString composed = QString::fromUtf8("/media/me/Caf\u00e9");
    const QString decomposed = QString::fromUtf8("/media/me/Cafe\u0301/book.cbz");
    EXPECT_TRUE(platform::volumeOfPathIsPresent(decomposed, roots, { composed }));
}

TEST(volumePresenceTest, theRootFolderIsMounted)
{
    EXPECT_TRUE(platform::mountedVolumePaths().contains(QStringLiteral("/")));
}

} // namespace
