// msgtext: prints catalog messages for shell scripts.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nls/nls.h"

namespace kv {

bool msgtext_quiet = false;

// msgtext's own message display: the text as data on standard error, unless quiet.
void show_message(const char* text, int, const char*, const char*) {
  if (msgtext_quiet || !text) return;
  std::fwrite(text, 1, std::strlen(text), stderr);
}

}  // namespace kv

namespace {

constexpr int MAX_ARGS = 100;

struct outputs {
  bool to_stdout = false;
  bool to_stderr = false;
  bool failed = false;

  void put(const std::string& s) {
    if (to_stdout && std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) failed = true;
    if (to_stderr && std::fwrite(s.data(), 1, s.size(), stderr) != s.size()) failed = true;
  }
};

// The numbered line is what scripts see on standard output; the command line itself goes to
// standard error for the person who typed it.
int usage(int which) {
  std::printf("Usage: %d\n", which);
  std::fflush(stdout);
  std::fputs("usage: msgtext [-q] [-p] [-s] [-n] [-e] [-m] [-1] [-2] number_or_key [argument ...]\n", stderr);
  return 1;
}

// The built-in text as a C string literal: only newlines are written as escapes.
std::string literal(const char* text) {
  std::string s = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '\n')
      s += "\\n";
    else
      s += *p;
  }
  return s + "\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "-q") == 0) kv::msgtext_quiet = true;
  kv::nls_open_catalog(1);

  bool want_p = false, want_s = false, want_n = false, want_e = false, want_m = false;
  bool opt1 = false, opt2 = false;
  opterr = 0;
  int c;
  // Options end at the first operand: the message's own arguments may begin with '-'.
  while ((c = getopt(argc, argv, "+qpemns12")) != -1) {
    switch (c) {
      case 'q': kv::msgtext_quiet = true; break;
      case 'p': want_p = true; break;
      case 's': want_s = true; break;
      case 'n': want_n = true; break;
      case 'e': want_e = true; break;
      case 'm': want_m = true; break;
      case '1': opt1 = true; break;
      case '2': opt2 = true; break;
      default: return usage(1);
    }
  }
  if (optind >= argc) return usage(2);

  const char* operand = argv[optind++];
  long long number = std::strtoll(operand, nullptr, 10);
  if (number == 0) number = kv::nls_number_by_name(operand);
  if (number < kv::NLS_FIRST || number > kv::NLS_LAST) {
    std::printf("Incorrect ID number %lld\n", number);
    return usage(3);
  }
  const int n = static_cast<int>(number);

  std::vector<kv::msg_arg> args;
  for (int i = optind; i < argc && static_cast<int>(args.size()) < MAX_ARGS; ++i)
    args.emplace_back(static_cast<const char*>(argv[i]));

  outputs out;
  out.to_stdout = opt1 || !opt2;
  out.to_stderr = opt2;
  if (!want_p && !want_s && !want_n && !want_e) want_m = true;

  if (want_p) out.put(std::string(kv::nls_reference_prefix()) + "\n");
  if (want_s) out.put(literal(kv::nls_default_text(n)));
  if (want_n) out.put(std::to_string(n) + "\n");
  if (want_e) out.put(std::string(kv::nls_key(n)) + "\n");
  if (want_m) out.put(kv::nls_vmessage(n, args));

  if (std::fflush(stdout) != 0 || std::fflush(stderr) != 0 || out.failed) {
    std::fprintf(stderr, "msgtext: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
