#pragma once
// The program: platform, program entry, main window, message loop.

namespace pw::app {

int RunPopwarden(int argc, char** argv);

} // namespace pw::app
