#include "ntp/source_selection.h"

#include <algorithm>
#include <utility>

namespace tks {

SourceSelection select_truechimers(const std::vector<SourceInterval>& sources) {
  SourceSelection selection;
  selection.truechimer.assign(sources.size(), false);
  // The ends of every interval, ascending; at one value a lower end comes before an upper one, so
  // that intervals that touch share that point.
  std::vector<std::pair<double, int>> ends;  // (value, 0 lower end, 1 upper end)
  for (const SourceInterval& s : sources) {
    ends.emplace_back(s.offset - s.bound, 0);
    ends.emplace_back(s.offset + s.bound, 1);
  }
  std::sort(ends.begin(), ends.end());
  // Swept from below: how many intervals hold the point reached, the most of them so far, and how
  // many separate stretches hold that many.
  int depth = 0, deepest = 0, stretches = 0;
  bool in_deepest = false;
  for (const auto& [value, upper] : ends) {
    if (upper == 0) {
      ++depth;
      if (depth > deepest) {
        deepest = depth;
        stretches = 1;
        selection.low = value;
        in_deepest = true;
      } else if (depth == deepest) {
        ++stretches;
        in_deepest = true;
      }
    } else {
      if (in_deepest && stretches == 1) selection.high = value;
      in_deepest = false;
      --depth;
    }
  }
  selection.majority = 2 * deepest > static_cast<int>(sources.size()) && stretches == 1;
  if (!selection.majority) return selection;
  for (size_t i = 0; i < sources.size(); ++i) {
    const SourceInterval& s = sources[i];
    selection.truechimer[i] = s.offset - s.bound <= selection.low && s.offset + s.bound >= selection.high;
  }
  return selection;
}

}  // namespace tks
