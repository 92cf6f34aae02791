// The two menu actions of MANAGE APPLICATION: each lets the administrator
// pick a program file, then edits its spec file or wraps it.
#pragma once

namespace console::apps {

// EDIT GSS FILE...: 0 when no file was picked, 1 otherwise.
int editSpecFile();
// WRAP APPLICATION...: 0 whatever the outcome; no message on success.
int wrapApplication();

}  // namespace console::apps
