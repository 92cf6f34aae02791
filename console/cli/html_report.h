// MERIDOX report html: one self-contained page for the people who decide
// on licences. Every figure on it is taken from the other kinds' own
// functions (overall, capacity, capacity --by day, histogram, unused) on
// the same logs and period, so the page and those reports never differ.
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
