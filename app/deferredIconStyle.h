#pragma once

#include <QProxyStyle>

// The application's style: the platform's own style, except that its standard icons are read only when
// they are first drawn or asked about. Reading one has the image reader try every image-format plug-in
// on the icon's file; the menu bar's and toolbars' extension button ("more items") and the loading
// panel's stop button made every window pay that before its first page, while neither is usually seen
// by then.
class deferredIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Wraps the style named `key` (the application's current one when empty).
    explicit deferredIconStyle(const QString& key = QString());

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;

    // Makes the application's style a deferredIconStyle over the style it would use otherwise.
    static void install();
};
