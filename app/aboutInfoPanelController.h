#pragma once

#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

// The about panel: the program's version with the maker's notice, and the credits. It hides as
// soon as another window becomes active.
class aboutInfoPanelController : public QWidget {
    Q_OBJECT
public:
    explicit aboutInfoPanelController(QWidget* parent = nullptr);

    // "Version <the build's version>", then the maker's notice on the next line.
    void updateVersionField();
    // The credits document of the program's resources.
    void updateCreditsView();

    static QString versionText();
    // The maker's web page (https; empty when the build names none, and the menu item is hidden).
    static QString homePageUrl();
    QLabel* versionField() const { return m_versionField; }
    QTextBrowser* creditsView() const { return m_creditsView; }

protected:
    bool event(QEvent* event) override;

private:
    QPointer<QLabel> m_versionField;
    QTextBrowser* m_creditsView = nullptr;
};
