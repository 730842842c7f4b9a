#pragma once

#include "document/imaging/effectKernels.h"

#include <QtGlobal>

// The arithmetic of the sharpen filter over rows of Format_ARGB32_Premultiplied pixel words: the
// Gaussian of effectKernels::sharpenSigma in effectKernels::sharpenTaps taps along each row, then
// across a window of such rows, then out = in + intensity × (in − blurred), rounded and clamped.
// Only the three colours are filtered: every pixel keeps its alpha, so blurring alpha would be
// wasted. A blurred row holds the three colours as planes of floats (blue, green, red), which the
// loops read with plain strides. Each float sum runs in one fixed order, so the build of these loops
// for wider vectors, chosen at run time where the processor has them, gives the same bytes as the
// baseline one.
class sharpenRows {
public:
    sharpenRows() = delete;

    static constexpr int taps = effectKernels::sharpenTaps;
    static constexpr int half = taps / 2;
    static constexpr int colours = 3;

    // Floats of one blurred row of width pixels, and of the scratch the horizontal pass needs.
    static qsizetype floatsPerRow(int width) { return qsizetype(colours) * width; }
    static qsizetype scratchFloats(int width) { return qsizetype(width) + 2 * half; }

    struct loops {
        // The Gaussian along one row of width pixel words into out (floatsPerRow), edges replicated.
        void (*horizontal)(const quint32* row, int width, float* scratch, float* out);
        // Row y of width pixels: window[j] is the horizontal pass of row y − half + j, taps of them;
        // in is row y, each word read with fill ORed in; out is where it goes, which may be in itself.
        // Each pixel keeps its alpha and its colour is lowered to it.
        void (*sharpen)(
            const float* const* window, const quint32* in, quint32* out, int width, float intensity, quint32 fill);
    };
    // The loops for this processor.
    static const loops& fastest();
    // The loops every processor runs, which fastest() matches byte for byte.
    static const loops& baseline();
};
