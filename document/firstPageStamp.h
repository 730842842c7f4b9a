#pragma once
// The moment the first frame holding a book's first page has been painted, printed for start-up
// timing. Turned on by the environment variable "TAVRIN_FIRST_PAGE_STAMP" (any non-empty value); the
// line goes to standard error once per process as
//   tavrin-first-page <seconds on CLOCK_MONOTONIC, nanosecond digits>
// so that a parent that read the same clock before it started the program can subtract. When the
// variable is unset a painted page costs one load of a cached flag.

#include <QtGlobal>

class firstPageStamp {
public:
    // Called after a page view's paint pass that drew the page at `pageIndex`.
    static void pagePainted(qint64 pageIndex);

    // Whether the environment asked for the stamp (read once).
    static bool isEnabled();

    // The monotonic clock in nanoseconds, the clock the line is written in.
    static qint64 monotonicNanoseconds();

    // One step of opening a book, for finding where start-up time goes. Turned on by
    // "TAVRIN_OPENING_TRACE" (any non-empty value); each call then writes to standard error
    //   tavrin-opening <seconds on CLOCK_MONOTONIC> <thread> <what>
    // and costs one load of a cached flag otherwise. `what` is a fixed text, never outside input.
    static void openingStep(const char* what, qint64 index = -1);
};
