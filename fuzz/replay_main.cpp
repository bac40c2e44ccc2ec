// Replays a fuzz target's seed corpus: each file (or each file of each directory) once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Takes the place of the fuzzing engine: the files named by the arguments go one by one through
// the linked target, and a failed check inside the target ends the whole run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replay(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

int main(int argc, char** argv) {
  int failures = 0, count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (auto& e : std::filesystem::recursive_directory_iterator(arg))
        if (e.is_regular_file()) { failures += replay(e.path()); ++count; }
    } else {
      failures += replay(arg);
      ++count;
    }
  }
  // The count includes files that could not be opened; these do not stop the run but make the exit
  // status 1.
  std::printf("replayed %d inputs\n", count);
  return failures ? 1 : 0;
}
