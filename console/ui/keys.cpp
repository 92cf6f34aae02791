/*
 * Forwards the console's key reads to the video layer's blocking read.
 */
#include "console/ui/keys.h"

#include "platform/video/video.h"

namespace console::ui {

int readKey() { return video::readKey(); }

}  // namespace console::ui
