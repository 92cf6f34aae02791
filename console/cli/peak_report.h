// The peak of concurrent use, as the command writes it: one log read in
// parts on every processor and swept by a worker per two of them, or
// several logs read at once and swept by one worker; a second sweep for
// the applications the first found late.
#pragma once

#include "console/cli/context.h"
#include "console/cli/output.h"

namespace cli {

Table peakReport(ReportContext& c);

}  // namespace cli
