// Arbitrary bytes as a tag file: parsed lines are well formed, and what is written back from
// them parses to the same lines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fields/tagfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<kv::tag_line> lines;
  int bad = kv::parse_tag_text(text, lines);
  if (bad < 0) std::abort();
  if (bad) return 0;
  std::string again;
  for (const kv::tag_line& l : lines) {
    if (l.tag.empty() || l.tag.find('=') != std::string::npos || l.tag.find('\n') != std::string::npos ||
        l.value.find('\n') != std::string::npos || l.tag.size() + l.value.size() + 2 > kv::TAG_LINE_MAX)
      std::abort();
    again += l.tag + "=" + l.value + "\n";
  }
  std::vector<kv::tag_line> reread;
  if (kv::parse_tag_text(again, reread) != 0 || reread.size() != lines.size()) std::abort();
  for (size_t i = 0; i < lines.size(); ++i)
    if (reread[i].tag != lines[i].tag || reread[i].value != lines[i].value) std::abort();
  return 0;
}
