#pragma once

#include "archiveListPage.h"

#include <QString>

#include <functional>

class folwenPreviewRequest;

// The preview handler: a WebP file as one picture; an archive as its first images, one page each (at most 21,
// no new page once one has ended 5 seconds or more after the start), or as the HTML list of its contents.
class archivePreview {
public:
    // The plug-in's preview settings, read from the "rupek.folwen" domain at each request; missing reads false.
    struct settings {
        bool forceListPreview = false;
        bool disableAutoDetectThumbnail = false;
        static settings read();
    };

    enum class choice { pages, list };
    // Pages or the list for images image entries among files entries.
    static choice choose(const settings& s, qint64 images, qint64 files);

    // The most images a preview collects beyond which it draws pages regardless of the share.
    static constexpr qint64 maxCount = 20;
    // No page is begun once one has ended this long after the start.
    static constexpr double pageSeconds = 5.0;

    // Seconds on a steady clock; tests step their own.
    using clock = std::function<double()>;
    // What the list needs besides the listing: icons and the resources the request holds.
    struct listParts {
        archiveListPage::iconSource icons;
    };

    // Serves request for the file at path; when nothing can be shown it is left unanswered.
    static void generate(
        folwenPreviewRequest& request, const QString& path, const listParts& parts, const clock& now = {});
};
