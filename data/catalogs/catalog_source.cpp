// Writes the gencat source of the C catalog from the built-in table, so the catalog and the
// built-in texts can never drift apart.
#include <cstdio>
#include <string>

#include "nls/nls.h"

namespace {

std::string quoted(const char* text) {
  std::string q = "\"";
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\': q += "\\\\"; break;
      case '"': q += "\\\""; break;
      case '\n': q += "\\n"; break;
      case '\t': q += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char oct[8];
          std::snprintf(oct, sizeof oct, "\\%03o", c);
          q += oct;
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  return q + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.msg\n", argv[0]);
    return 2;
  }
  std::string tmp = std::string(argv[1]) + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "w");
  if (!out) {
    std::perror(tmp.c_str());
    return 1;
  }
  const kv::msg_entry* table = kv::nls_table();
  std::fputs("$quote \"\n$set 1\n", out);
  for (int n = kv::NLS_FIRST; n <= kv::NLS_LAST; ++n) {
    if (!table[n].text) continue;  // reserved: not ours to fill
    std::fprintf(out, "%d %s\n", n, quoted(table[n].text).c_str());
  }
  if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
