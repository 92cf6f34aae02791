// The presenter for a real terminal: raw keyboard, the alternate screen,
// code page 437 glyphs and DOS colours, only changed cells sent, and the
// terminal put back as it was on every way out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/terminal/frame_writer.h"
#include "platform/video/video.h"

namespace terminal {

struct TerminalOptions {
  int inFd = 0;
  int outFd = 1;
  // Take over the terminal: raw mode, alternate screen, signal handlers.
  // Off, the presenter only writes frames to outFd and reads keys from inFd
  // (pipes, /dev/null) at a fixed 80x25 size.
  bool takeTerminal = true;
  // Colours; unset, chosen from TERM and COLORTERM.
  std::optional<ColorDepth> depth;
  // How long an Esc waits for the rest of a sequence.
  int escTimeoutMs = 50;
};

class TerminalPresenter : public video::Presenter {
 public:
  explicit TerminalPresenter(TerminalOptions options = {});
  ~TerminalPresenter() override;
  TerminalPresenter(const TerminalPresenter&) = delete;
  TerminalPresenter& operator=(const TerminalPresenter&) = delete;

  // Takes the terminal (when the options ask for it). Only one presenter
  // can hold the terminal at a time.
  bool open(std::string* err);
  // Puts the terminal back; also done by the destructor, at exit and on
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT.
  void close();

  void present(const uint16_t* cells, const video::Cursor& cursor) override;
  // Blocks for a key. Keys typed while the window is too small are read
  // and dropped. When the terminal goes away (end of input) the terminal is
  // put back and the program ends as on a hang-up.
  int readKey() override;

  uint64_t bytesWritten() const { return bytesWritten_; }

 private:
  enum class Wait { Data, Timeout, Other, Closed };

  Wait waitInput(int timeoutMs);
  void handleResize();
  void send(const std::string& bytes);
  [[noreturn]] void hangUp();

  TerminalOptions options_;
  FrameWriter writer_;
  std::string out_;
  std::string pending_;
  uint64_t bytesWritten_ = 0;
  bool open_ = false;
};

}  // namespace terminal
