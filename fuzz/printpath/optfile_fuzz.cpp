// Feeds arbitrary bytes as a queue's tag file to the damage check and, when it passes, the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fields/options.h"
#include "printpath/optfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::tmpfile();
  if (!f) return 0;
  if (size && std::fwrite(data, 1, size, f) != size) {
    std::fclose(f);
    return 0;
  }
  std::rewind(f);
  std::optional<std::string> problem = kv::tag_file_problem(f, "queue_name", "q");
  if (problem) {
    // A reason names what is wrong without passing the file's control bytes on.
    for (unsigned char c : *problem)
      if (c < 32 || c == 127) std::abort();
    std::fclose(f);
    return 0;
  }
  // A file that passes reads whole, within the reader's limits, and names its queue.
  if (kv::read_option_file(f, "fuzz") != 0) std::abort();
  bool named = false;
  for (const kv::option_entry& e : kv::option_list()) {
    if (e.name.size() > kv::OPTION_KEY_MAX || e.value.size() > kv::OPTION_VALUE_MAX) std::abort();
    if (e.name == "queue_name") named = true;
  }
  if (!named) std::abort();
  kv::free_options();
  return 0;
}
