// Start-up of brevia: the memory test, the syntax texts, the Ctrl-Break
// handler, where plica lives, and the banner.
#ifndef BREVIA_STARTUP_H
#define BREVIA_STARTUP_H

#include <cstdint>
#include <string>

#include "run_status.h"

inline constexpr uint32_t kMemoryAllowance = 77000;
inline constexpr uint32_t kMemoryThreshold = 350000;
// The project's version, set once in the top CMakeLists.txt.
inline constexpr const char* kVersion = BREVIA_VERSION;
inline constexpr const char* kHelpRequest = "?";

// The memory test: obtainable bytes plus the allowance must reach the
// threshold, worked out without wrapping round.
bool MemoryIsEnough(uint32_t obtainable);

// Whether a plica that can be opened for reading lies in the directory.
bool PlicaIn(const std::string& directory);

// Clears the screen, makes the memory test and the argument check, installs
// ControlC, finds plica (setting szInstallDir and iPlicaFlag) and shows the
// banner. Returns kGoOn when the run goes on
// (help menu or file loop), else the exit status to end with.
RunStatus StartUp(int argc, char** argv);

// Whether start-up showed a warning (an environment setting it ignores).
bool StartUpWarned();

#endif
