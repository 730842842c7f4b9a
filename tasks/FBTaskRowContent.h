#pragma once

#include <QString>
#include <QtGlobal>

class FBTaskOperation;

// What a task's row in the task window shows, decided without widgets: the kind of row for the
// task's state, the texts of the alert and question rows, and the progress row's bar and sizes.
class FBTaskRowContent {
public:
    FBTaskRowContent() = delete;

    // The cell identifiers of the three kinds of row.
    static constexpr const char* stopAlertIdentifier = "taskStopAlertView";
    static constexpr const char* needsUserConfirmIdentifier = "taskNeedsUserConfirmView";
    static constexpr const char* progressIdentifier = "taskProgressView";

    // States 2, 3 and 10 show an alert, 4 the overwrite question, every other state the progress.
    static QString identifierForState(int state);

    // The alert of state 10, 3 or 2 for a copy (category 0) or a move (1), filled with the item's name
    // and, for 2, the target volume's name; empty for any other state or category.
    static QString alertText(int state, int category, const QString& itemName, const QString& volumeName);
    // The overwrite question (the same for copies and moves).
    static QString confirmText(const QString& itemName);
    // "Prepare copy..." / "Prepare move...".
    static QString prepareText(int category);

    // The progress row's bar and text.
    struct Progress {
        // The prepare display: the first source's name, prepareText and a busy bar.
        bool preparing = false;
        // The bar shows a value (0 to 99); otherwise it runs busy (at 100) or keeps what it shows (above).
        bool determinate = false;
        bool keepBar = false;
        int percent = 0;
        // "written/total" in shown sizes; empty while preparing.
        QString information;
    };
    static Progress progressFor(int state, qint64 originalFileSize, qint64 totalBytesWritten);

    // The name a row gives its task's item: the item being worked on, else the first source.
    static QString itemNameOf(const FBTaskOperation& task);
    static QString itemPathOf(const FBTaskOperation& task);
};
