// Which of several time sources to believe: the intersection of their intervals, as the selection
// algorithm of RFC 5905 (section 11.2.1, after Marzullo) finds it.
//
// Each source says the correction is its offset, wrong by at most its error bound: the true
// correction lies in [offset - bound, offset + bound], if the source is honest. A source whose
// clock is wrong (a falseticker) has an interval that need not hold the truth, but the intervals
// of the honest ones all do, so they share a point. The intersection is where the most intervals
// overlap; when more than half the sources overlap there, the truth is where that majority
// agrees. Sources whose interval holds the intersection are the truechimers, the others
// falsetickers.
//
// No majority, no answer: two sources that disagree, two against two, or a chain (a wide interval
// overlapping two narrow ones that disagree with each other), where the points that most sources
// share lie apart and so cannot all be the truth. The RFC's sweep would take the span from the
// lowest to the highest of them and believe everybody; the run of a few seconds that asks here
// has no later polls to sort it out, so it stores nothing rather than one side's word.
#pragma once

#include <vector>

namespace tks {

struct SourceInterval {
  double offset = 0;
  double bound = 0;  // the error bound, > 0
};

struct SourceSelection {
  bool majority = false;
  double low = 0, high = 0;      // the intersection, when there is a majority
  std::vector<bool> truechimer;  // for each source, in the order given
};

SourceSelection select_truechimers(const std::vector<SourceInterval>& sources);

}  // namespace tks
