#pragma once

// Closes the real viewer the turn benchmarks opened, before the application goes away.
void closeBenchViewer();
