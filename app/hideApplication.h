#pragma once

// Hides the application the way this desktop can: every visible top-level window goes to the task
// bar (menus and tool tips aside).
void hideApplication();
