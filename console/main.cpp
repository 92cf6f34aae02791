// MERIDOX, the administrator console; with arguments, its reports for scripts.
#include <cstdio>
#include <string>

#include "console/cli/command.h"
#include "console/shell.h"
#include "platform/terminal/terminal_presenter.h"
#include "platform/video/video.h"

// Status 1 stands for a terminal that cannot be opened as well as for a failed start-up.
int main(int argc, char** argv) {
  // With arguments: a report for scripts, no screen.
  if (argc > 1) return cli::runCommandLine(argc, argv);
  terminal::TerminalPresenter presenter;
  std::string err;
  if (!presenter.open(&err)) {
    std::fprintf(stderr, "meridox: %s; the console needs a terminal that shows a full screen\n", err.c_str());
    return 1;
  }
  video::setPresenter(&presenter);

  console::Shell shell;
  console::StartUp started = shell.start(&err);
  int status = started == console::StartUp::Ready ? shell.run() : 1;

  // The presenter is detached and closed before anything is printed, so the messages below do not
  // go to the full screen. Without a network two appear: the fixed text on stdout and the reason
  // on stderr.
  video::setPresenter(nullptr);
  presenter.close();
  if (started == console::StartUp::NoNetwork) {
    std::fputs(console::kNetworkError, stdout);
    std::fflush(stdout);
  }
  if (started != console::StartUp::Ready && !err.empty()) std::fprintf(stderr, "meridox: %s\n", err.c_str());
  return status;
}
