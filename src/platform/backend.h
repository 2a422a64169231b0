#pragma once
// The seam between the free functions of platform.h and the two backends: one table of functions each.
#include "platform/platform.h"

namespace platform::detail {

struct Ops {
  void (*setTitle)(std::string_view);
  void (*consoleLine)(std::string_view);
  void (*readKeys)(KeyQueue&);
  std::expected<void, Error> (*openFile)(const std::string&);
  std::string (*documentsFolder)();
  void (*fullSpeedProcess)();
  void (*fullSpeedThread)();
  std::expected<void, Error> (*playStereo)(int, const FillFn&);
  // Speaks requests until the speaker stops; runs on the speech thread.
  void (*runSpeech)(Speaker&);
};

extern const Ops desktopOps;
extern const Ops headlessOps;

// Shared by both backends.
std::string documentsFolderFromEnvironment();
std::string openFailure(int code);
void runQuitHandler();
std::string currentTitle();

}  // namespace platform::detail
