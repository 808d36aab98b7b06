#pragma once
// What a process keeps over a long run, read from samples of its memory: a garbage-collected
// engine holds up to some tens of MB more than it keeps between two collections, for a moment or
// for minutes, so what is kept is the lowest sample of each stretch of the run, and the growth is
// the least-squares slope of those lows.

#include <algorithm>
#include <utility>
#include <vector>

namespace vo::test {

// The memory of the WebKit web process and of the program after `step` takes or round trips.
struct MemorySample {
  int step = 0;
  double web_mb = 0;
  double core_mb = 0;
};

// How a run's samples are read: stretches of `stretch` steps from step `settled` on (the steps
// before it fill the engines' caches and the allocators' arenas).
struct Stretches {
  int settled = 0;
  int stretch = 0;
};

// The lowest sample of each stretch, (its first step, megabytes), for one process.
inline std::vector<std::pair<double, double>> stretch_lows(const std::vector<MemorySample>& samples,
                                                           double MemorySample::*figure,
                                                           Stretches at) {
  std::vector<std::pair<double, double>> lows;
  for (const MemorySample& s : samples) {
    if (s.step < at.settled) continue;
    const int first = at.settled + (s.step - at.settled) / at.stretch * at.stretch;
    if (lows.empty() || lows.back().first != first) lows.emplace_back(first, s.*figure);
    lows.back().second = std::min(lows.back().second, s.*figure);
  }
  // A stretch the run ended inside has too few samples to have seen a low point.
  if (!lows.empty() && samples.back().step < static_cast<int>(lows.back().first) + at.stretch) {
    lows.pop_back();
  }
  return lows;
}

// Least-squares slope of y over x.
inline double slope(const std::vector<std::pair<double, double>>& points) {
  if (points.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  const double denominator = n * sxx - sx * sx;
  return denominator == 0 ? 0 : (n * sxy - sx * sy) / denominator;
}

// Megabytes kept per 100 steps.
inline double growth_per_100(const std::vector<std::pair<double, double>>& lows) {
  return 100.0 * slope(lows);
}

}  // namespace vo::test
