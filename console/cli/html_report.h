// MERIDOX report html: one self-contained page for the people who decide
// on licences. Every figure on it is taken from the other kinds' own
// functions (overall, capacity with its hours, unused) on the same logs and
// period, so the page and those reports never differ: a heat map's cell is
// capacity --by hour's PEAK, a daily bar its day's largest (capacity --by
// day's PEAK) with the day's hours' refusals.
#pragma once

#include <string>
#include <vector>

#include "console/cli/args.h"
#include "usage/logfile.h"

namespace cli {

// The exit status; the page to r.out, notes on standard error.
int htmlReport(const ReportRequest& r);

// Text as HTML text or an attribute value: & < > " ' escaped.
std::string htmlEscaped(const std::string& text);

}  // namespace cli
