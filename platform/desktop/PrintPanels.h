#pragma once

#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QRectF;
class QWidget;

namespace platform {

// Printing: the print panel and the page set-up panel, with the page layout and printer chosen last kept for
// the program's life. The print system's libraries are loaded the first time one of these is used (from the
// module libtavrinPrinting.so), not at start.
class PrintPanels {
public:
    // Draws the printed page into painter, fitted to the printable area (its corner at the origin).
    using Paint = std::function<void(QPainter* painter, const QRectF& printable)>;
    // Shows what comes before printing and calls paint with the printer once the user accepts; tests print
    // into a PDF file instead.
    using Runner
        = std::function<void(QWidget* parent, std::shared_ptr<QPrinter> printer, std::function<void(QPrinter*)> paint)>;

    // A high-resolution printer with the last layout and printer, handed to runner (the print panel,
    // window-modal over parent, when runner is empty); paint draws once it is accepted. False with *error
    // when printing cannot be loaded.
    static bool print(QWidget* parent, const Runner& runner, Paint paint, QString* error = nullptr);

    // The page set-up panel, window-modal over parent, editing the layout every later print uses.
    static bool runPageLayout(QWidget* parent, QString* error = nullptr);
};

} // namespace platform
