// The definition compiler's command line and the steps of one compile.
#include "defcomp/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "common/desc.h"
#include "defcomp/parser.h"
#include "nls/nls.h"

namespace kv {

namespace {
// Turns the command line into one compile and its exit status. The options give a source and an
// output base, the source is read whole into memory, and the text goes to compile_definition,
// which parses, checks and writes the node file. Only after that succeeds is the description
// recorded under the same base. Messages come from the catalog, so it has to be opened before the
// usage text is fetched.
constexpr int MSG_USAGE = 138;
constexpr int MSG_CANT_OPEN = 139;
constexpr int MSG_CHECKING_SYNTAX = 143;
constexpr int MSG_ABORTED = 144;
constexpr int MSG_COMPLETE = 145;
constexpr int MSG_NAME_TOO_LONG = 146;
constexpr int MSG_NO_INPUT = 147;
constexpr int MSG_UPDATING_DESC = 157;

// Longest output file name the compiler writes.
constexpr size_t OUTPUT_NAME_MAX = 255;
// A definition text is a few kilobytes; anything near this is not one.
constexpr off_t SOURCE_MAX = 16 * 1024 * 1024;

std::optional<std::string> read_source(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  // The descriptor is examined rather than the path, so the file tested is the one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > SOURCE_MAX) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // The size from fstat may be out of date if the file grows while it is read, so the limit is
    // applied to the bytes received as well.
    if (text.size() > static_cast<size_t>(SOURCE_MAX)) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}
}  // namespace

int defcomp_main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "defcomp";
  nls_open_catalog(1);
  const std::string usage = nls_message(MSG_USAGE, program);

  if (argc < 2) {
    std::fputs(usage.c_str(), stderr);
    return 1;
  }
  std::optional<std::string> source, output;
  // getopt keeps its position in a global, and resetting it makes each call start at the first
  // argument.
  optind = 1;
  int c;
  while ((c = ::getopt(argc, argv, "+f:o:")) != -1) {
    switch (c) {
      case 'f': source = optarg; break;
      case 'o': output = optarg; break;
      default:
        std::fputs(usage.c_str(), stderr);
        return 1;
    }
  }
  if (!source) {
    nls_fprintf(stderr, MSG_NO_INPUT, program);
    std::fputs(usage.c_str(), stderr);
    return 1;
  }
  const std::string base = output ? *output : *source;
  // The 2 is for the ".b" that the writer appends: a base of 253 characters is accepted, one of
  // 254 is refused. Without -o the whole source name is the base, so "x.def" gives "x.def.b".
  if (base.size() + 2 > OUTPUT_NAME_MAX) {
    nls_fprintf(stderr, MSG_NAME_TOO_LONG, program, base + ".b");
    std::fputs(usage.c_str(), stderr);
    return 1;
  }
  std::optional<std::string> text = read_source(*source);
  if (!text) {
    nls_fprintf(stderr, MSG_CANT_OPEN, program, *source);
    std::fputs(usage.c_str(), stderr);
    return 1;
  }

  nls_fprintf(stderr, MSG_CHECKING_SYNTAX);
  int result;
  try {
    result = compile_definition(*text, base, stderr, stdout);
  } catch (const def_exit& e) {
    std::fflush(stdout);
    return e.status;
  }
  std::fflush(stdout);
  if (result != PARSE_OK) {
    nls_fprintf(stderr, MSG_ABORTED);
    return -1;
  }
  nls_fprintf(stderr, MSG_UPDATING_DESC);
  record_description(*source, base);
  nls_fprintf(stderr, MSG_COMPLETE);
  return 0;
}

}  // namespace kv
