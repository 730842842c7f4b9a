#pragma once

#include <QVariantList>

class shellServices;
class viewerControllerInterface;
struct viewerEnvironment;

// What the program's viewers are made with: the page area's page view, the document model's read
// groups and the shared reading history.
viewerEnvironment programViewerEnvironment();
// Installs it as the environment of new viewers (and the shared history with it).
void installViewerEnvironment();

// The application delegate's viewer factory: a real viewer, empty without files.
viewerControllerInterface* makeViewerController(shellServices& owner, const QVariantList* files, int openEvent);
