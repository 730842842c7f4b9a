#pragma once

#include <QString>

class QTextDocument;

// Inserts the template image name at the character index of document (a one-block document),
// followed by one space when spacing is set; a non-zero offset moves the image off the baseline by
// that many points (negative lowers it). The image and its space keep the font of the text around
// them and none of its tags.
void insertImage(QTextDocument* document, const QString& name, int index, bool spacing, double offset);
