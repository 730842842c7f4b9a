#pragma once

class benchGoalReporter;

// The goals of the animated turns: push, fade and swipe frames against drawing two ready pictures,
// preparing the incoming page against rendering it in place, and the memory of many turns.
void addPageTransitionGoals(benchGoalReporter& reporter);
// Closes the page area the transition benchmarks opened, before the application goes away.
void closePageTransitionBench();
