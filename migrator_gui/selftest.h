// The headless self-check: builds the real window hidden, drives it end to end
// against the simulated backend and prints a verdict.
#pragma once

#include <functional>
#include <ostream>

namespace varnmoor::gui {

// Needs a QApplication. Writes progress marks to `marks` and the verdict to
// `verdict`; answers 0 when passed, 1 when failed.
int run_selftest(std::ostream& verdict, std::ostream& marks);

// Processes window events for up to `seconds`, every 20 ms, until `condition`
// holds (true) or the time is up (false).
bool pump(double seconds, const std::function<bool()>& condition = {});

}  // namespace varnmoor::gui
