#pragma once

#include <string>
#include <vector>

// A speed goal of the imaging benchmarks: the measured benchmark may take at most maxRatio times its floor,
// both measured in the same run. Files of this folder register theirs at static initialisation.
struct imagingBenchGoal {
    std::string measured;
    std::string floor;
    double maxRatio;
};

std::vector<imagingBenchGoal>& imagingBenchGoals();

// Registers a goal; returns true so it can initialise a static.
bool addImagingBenchGoal(const std::string& measured, const std::string& floor, double maxRatio);

// The comic-page-like JPEG the decode benchmarks share: 2000 x 3000, quality 90, EXIF orientation 6.
const std::string& benchPageJpeg();
