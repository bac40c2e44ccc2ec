// Small definition texts and an in-process compile with its streams captured.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "defcomp/parser.h"
#include "test_root.h"

namespace deftest {

// Collects what a stream received.
class Capture {
 public:
  // The stream keeps the addresses of buf_ and len_ and updates both when it is flushed or closed.
  // Until then they may lag behind what was written.
  Capture() : f_(open_memstream(&buf_, &len_)) {}
  // The stream must be closed before the buffer is freed, because closing may still write to it.
  // The buffer comes from malloc and belongs to the caller of open_memstream, hence free.
  ~Capture() {
    std::fclose(f_);
    free(buf_);
  }
  // A copy would close the stream and free the buffer a second time, and the stream would still
  // point at the members of the original.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* file() { return f_; }
  std::string text() {
    // Without the flush, buf_ and len_ need not cover the latest output. More can be written
    // afterwards, so text() may be called repeatedly.
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  // buf_ and len_ must stay declared before f_. Members are initialized in this order, and their
  // default values would otherwise overwrite what open_memstream stored.
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

// A device definition with one block and one list, the smallest complete text.
inline const char* kMinimalDdd =
    "ddd_file\n"
    "ddd_block \"serial\" {\n"
    "    transport \"/usr/kestrovane/bin/ttyfeed\"\n"
    "}\n"
    "list \"transport_type\" {\n"
    "    label \"T\"\n"
    "    prompt \"P\"\n"
    "    help \"H\"\n"
    "    option_type list {\n"
    "        label \"serial\"\n"
    "        desc \"S\"\n"
    "        value \"serial\"\n"
    "    }\n"
    "}\n";

// A list block; items is the text inside "option_type list { ... }".
inline std::string list_block(const std::string& name, const std::string& items) {
  // Five lines come before items and two after it; tests that work out the line of a diagnostic
  // depend on this layout.
  return "list \"" + name + "\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\noption_type list {\n" + items +
         "}\n}\n";
}
inline std::string item(const std::string& value, const std::string& extra = "") {
  // The value doubles as the label. Text in extra follows the value line and must bring its own
  // newline.
  return "label \"" + value + "\"\ndesc \"D\"\nvalue \"" + value + "\"\n" + extra;
}
// next goes in front of option_type, the place for a next_ptr line, and spec fills the braces.
inline std::string string_block(const std::string& name, const std::string& spec,
                                const std::string& next = "") {
  return "string \"" + name + "\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\n" + next +
         "option_type string {\n" + spec + "}\n}\n";
}
// The defaults pass the block checks: a one-character default string fits max_length, and the two
// character sets do not overlap. A single blank fills the fields with nothing to say, since "" is
// refused by the compiler.
inline std::string string_spec(const std::string& def = " ", int max = 10,
                               const std::string& exclude = " ", const std::string& include = "_") {
  return "valid_type 1 2\ndefault_string \"" + def + "\"\nexclude_chars_set \"" + exclude +
         "\"\ninclude_chars_set \"" + include + "\"\nmax_length " + std::to_string(max) +
         "\nvalidation_function \"none\"\n";
}
// code is placed last inside the number spec, after validation_function, and needs its own
// newline.
inline std::string number_block(const std::string& name, int def, int min, int max,
                                const std::string& code = "") {
  return "number \"" + name + "\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\noption_type number {\n"
         "default_value " + std::to_string(def) + "\ndecimal 0\nmin " + std::to_string(min) +
         "\nmax " + std::to_string(max) + "\nnumber_type 0\nvalidation_function \"none\"\n" + code +
         "}\n}\n";
}
// Unlike the other option blocks, a menu has no option_type; its entries stand directly in the
// block.
inline std::string menu_block(const std::string& name, const std::string& entries,
                              const std::string& next = "") {
  return "menus \"" + name + "\" {\nlabel \"L\"\nprompt \"P\"\nhelp \"H\"\n" + next + entries + "}\n";
}
// init and banner are comma-separated block names that the compiler looks up in the same text;
// "none" needs no such block.
inline std::string pdd_block(const std::string& name, const std::string& init,
                             const std::string& banner = "none") {
  return "pdd_block \"" + name + "\" {\ninit_sequence \"" + init + "\"\nbanner_init_sequence \"" +
         banner + "\"\ninit_modes \"${27}%-12345X,@PJL${10}\"\nend_string \"${27}E\"\n"
         "special_string1 \"${27}E\"\nspecial_string2 \"none\"\nspecial_string3 \"none\"\n"
         "special_char1 4 special_char2 0 special_char3 0\n}\n";
}

struct CompileResult {
  int result = 0;
  std::string err;
  std::string out;
  bool file_written = false;
};

// Compiles text into dir/base.b.
inline CompileResult compile(const std::string& text, const std::string& dir,
                             const std::string& base = "def") {
  // If compile_definition throws, no CompileResult is returned and the captured text is lost with
  // these two objects. A test that expects the exception has to call it directly.
  Capture err, out;
  CompileResult r;
  const std::string path = dir + "/" + base;
  ::unlink((path + ".b").c_str());
  r.result = kv::compile_definition(text, path, err.file(), out.file());
  r.err = err.text();
  r.out = out.text();
  struct stat st;
  r.file_written = ::stat((path + ".b").c_str(), &st) == 0;
  return r;
}

}  // namespace deftest
