// MERIDOX with arguments: the reports for scripts and cron.
#pragma once

namespace cli {

// The program's exit status for its arguments (argc > 1).
int runCommandLine(int argc, char** argv);

}  // namespace cli
