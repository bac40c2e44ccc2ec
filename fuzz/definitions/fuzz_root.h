// A private installation root for the definition-file fuzz targets.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/paths.h"

namespace fuzzroot {

inline const std::string& root() {
  // Never destroyed, so that the exit handler below can still use it.
  static const std::string& r = *new std::string([] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvfuzz.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    std::filesystem::create_directories(tmpl + "/usr/kestrovane/etc/pixmap/t8");
    setenv("KV_ROOT", tmpl.c_str(), 1);
    kv::detail::reset_root_for_tests();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root(), ec);
    });
    return tmpl;
  }());
  return r;
}

inline void write(const std::string& rel, const void* data, size_t size) {
  std::FILE* f = std::fopen((root() + rel).c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline void write(const std::string& rel, const std::string& text) { write(rel, text.data(), text.size()); }

}  // namespace fuzzroot
