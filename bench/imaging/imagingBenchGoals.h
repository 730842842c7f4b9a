#pragma once

#include "benchGoals.h"

#include <string>
#include <vector>

// A speed goal of the imaging benchmarks. Files of this folder register theirs at static initialisation.
using imagingBenchGoal = benchGoal;

std::vector<imagingBenchGoal>& imagingBenchGoals();

// Registers a goal; returns true so it can initialise a static.
bool addImagingBenchGoal(const std::string& measured, const std::string& floor, double maxRatio);

// A goal on a counter a benchmark of this folder sets (memory held, for one), at most limit.
struct imagingCounterGoal {
    std::string what;
    std::string benchmark;
    std::string counter;
    double limit;
};

std::vector<imagingCounterGoal>& imagingCounterGoals();

bool addImagingCounterGoal(
    const std::string& what, const std::string& benchmark, const std::string& counter, double limit);

// The comic-page-like JPEG the decode benchmarks share: 2000 x 3000, quality 90, EXIF orientation 6.
const std::string& benchPageJpeg();
