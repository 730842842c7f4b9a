#pragma once

// The page events the continuous strip sends: moves to a page, and its own scrolling toward earlier
// (10) or later (11) pages, which the document records without sending the viewer back.
enum flowPageEvent : int {
    flowPageEventGoTo = 0,
    flowPageEventPrevious = 2,
    flowPageEventNext = 3,
    flowPageEventScrollBackward = 10,
    flowPageEventScrollForward = 11,
};
