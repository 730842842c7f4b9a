#pragma once

// Hides the application the way this desktop can: every visible top-level window goes to the task
// bar (menus and tool tips aside).
void hideApplication();

class QWidget;

// Escape's last resort in any window: a full-screen window leaves full screen, else with "escToHide"
// set the application hides. Answers what it did: 1 left full screen, 2 hid, 0 nothing.
int leaveFullScreenOrHideApplication(QWidget* window);
