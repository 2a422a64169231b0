// The racing record's file and the bookkeeping after each pass.
#include <fstream>
#include <iterator>

#include "app/app.h"
#include "app/files.h"

namespace app {

void App::loadRacing() {
  std::ifstream in(dir / ::racing::FileName, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  racing = ::racing::racingData::parse(text);
}

// The writer replaces the file through a ".tmp" and a rename, so a failed save keeps the old one.
void App::saveRacing() { saveLater({(dir / ::racing::FileName).string(), racing.text()}); }

}  // namespace app
