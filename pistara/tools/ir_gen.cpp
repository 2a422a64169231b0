// Writes our ten recorded exhausts as WAV files into the folder given (normally pz/ir).
#include <cstdio>
#include <fstream>
#include <string>

#include "ir_synth.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pistara_ir_gen FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The names come from the same recipe list that recordingFile searches, so each lookup finds its
  // recipe.
  for (const auto& r : pistara::tools::recordings()) {
    const auto bytes = pistara::tools::recordingFile(r.member);
    const std::string path = folder + "/" + r.member + ".wav";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A stream that failed to open also tests false here, as when the folder does not exist. Files
    // written before the failure stay in place.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s  %zu bytes  %s: %s\n", path.c_str(), bytes.size(), r.spokenName, r.what);
  }
  return 0;
}
