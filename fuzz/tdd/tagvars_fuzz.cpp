// Tag/value stream on arbitrary bytes, against a dictionary that holds one tag of every type at
// the indexes 0 to 17 and one of an unknown type at 18. What decodes must encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tdd/tdd.h"

namespace {

void load_dictionary() {
  kv::tag_dictionary& t = kv::tag_table();
  if (!t.defs.empty()) return;
  for (uint16_t i = 0; i <= 18; ++i) {
    kv::tag_def d;
    d.tag_index = i;
    d.type = i < 18 ? static_cast<uint8_t>(i + 1) : 99;
    d.name = "tag" + std::to_string(i);
    t.by_index.emplace(i, t.defs.size());
    t.defs.push_back(d);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  load_dictionary();
  kv::tag_var_list list;
  if (kv::get_tag_vars(list, data, size) == 0) {
    kv::kv_buffer out;
    size_t len = 0;
    if (kv::put_tag_vars(list, out, len) != 0) std::abort();
    kv::tag_var_list again;
    if (kv::get_tag_vars(again, out.data(), out.size()) != 0 || again != list) std::abort();
  }
  return 0;
}
