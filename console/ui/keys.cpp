/*
 * Passes key requests to the video layer and returns its codes unchanged.
 */
#include "console/ui/keys.h"

#include "platform/video/video.h"

int readKey() { return video::readKey(); }
