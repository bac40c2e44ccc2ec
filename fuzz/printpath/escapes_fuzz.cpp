// Feeds arbitrary code texts to the escape expander and the calculator.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printpath/escapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // Every byte yields at most one byte.
  if (kv::expand_codes(text).size() > text.size()) std::abort();

  auto options = [](std::string_view name) -> std::string {
    if (name == "x") return "4";
    if (name == "big") return "99999999999999999999";
    if (name == "neg") return " -7z";
    return "";
  };
  // The whole input as an expression, and the part after a "$${" as the formatter cuts it.
  for (std::string_view expr : {text, text.substr(text.find("$${") == std::string_view::npos ? text.size()
                                                                                          : text.find("$${") + 3)}) {
    kv::calc_outcome r = kv::calc_evaluate(expr, options);
    if (r.status == kv::CALC_OK && (r.text.empty() || !std::isfinite(r.value))) std::abort();
    if (r.status != kv::CALC_OK && !r.text.empty()) std::abort();
  }
  return 0;
}
