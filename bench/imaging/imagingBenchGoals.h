#pragma once

#include "benchGoals.h"

#include <string>
#include <vector>

// A speed goal of the imaging benchmarks. Files of this folder register theirs at static initialisation.
using imagingBenchGoal = benchGoal;

std::vector<imagingBenchGoal>& imagingBenchGoals();

// Registers a goal; returns true so it can initialise a static.
bool addImagingBenchGoal(const std::string& measured, const std::string& floor, double maxRatio);

// The comic-page-like JPEG the decode benchmarks share: 2000 x 3000, quality 90, EXIF orientation 6.
const std::string& benchPageJpeg();
