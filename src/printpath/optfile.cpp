// The print path's tag-file reader and the sniffing of a job's data stream.
#include "printpath/optfile.h"

#include <unistd.h>

#include <cerrno>

#include "nls/nls.h"
#include "fields/options.h"

namespace kv {

namespace {

// One piece of a line as fgets with a 1024-byte buffer gives it: up to and including the line
// end, at most OPTION_PIECE_MAX characters. False at the end of the file.
bool next_piece(std::FILE* file, std::string& piece) {
  piece.clear();
  int c;
  while (piece.size() < OPTION_PIECE_MAX && (c = std::getc(file)) != EOF) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece.empty();
}

bool is_sniff_blank(unsigned char c) { return c == 4 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// One byte; false at the end of the input (or when it cannot be read).
bool read_byte(int fd, unsigned char& byte) {
  for (;;) {
    ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

std::string abbreviated(std::string_view text) {
  constexpr std::size_t shown = 60;
  if (text.size() <= shown) return std::string(text);
  return std::string(text.substr(0, shown - 3)) + "...";
}

int read_option_file(std::FILE* file, std::string_view source) {
  free_options();
  if (!file) return 0;
  std::string piece;
  int result = 0;
  while (next_piece(file, piece)) {
    // The line is handled as a C text: a NUL byte ends it.
    std::string_view line(piece.c_str());
    std::string_view key, value;
    if (!line.empty() && line.front() != '=') {
      std::size_t eq = line.find('=');
      key = line.substr(0, eq);
      if (eq != std::string_view::npos) {
        value = line.substr(eq + 1);
        if (std::size_t nl = value.find('\n'); nl != std::string_view::npos) value = value.substr(0, nl);
      }
    }
    if (key.size() > OPTION_KEY_MAX) {
      nls_report(412, 1, "OPT", nullptr, abbreviated(key), std::string(source));
      result = -1;
      break;
    }
    if (value.size() > OPTION_VALUE_MAX) {
      nls_report(412, 1, "OPT", nullptr, abbreviated(value), std::string(key));
      result = -1;
      break;
    }
    add_option(key, value);
  }
  std::fclose(file);
  if (result != 0) free_options();
  return result;
}

void print_option_list() {
  std::fputs("-------------------\n", stdout);
  for (const option_entry& e : option_list()) std::printf("%s=%s\n", e.name.c_str(), e.value.c_str());
}

int sniff_data_stream(int fd, std::string* consumed) {
  unsigned char c = 0;
  bool got;
  while ((got = read_byte(fd, c)) && is_sniff_blank(c))
    if (consumed) consumed->push_back(static_cast<char>(c));
  if (!got) return DS_PCL;
  if (consumed) consumed->push_back(static_cast<char>(c));
  unsigned char first = c, second = 0;
  // The three bytes after the first must all arrive, however the input hands them over.
  for (int i = 0; i < 3; ++i) {
    if (!read_byte(fd, c)) return DS_PCL;
    if (consumed) consumed->push_back(static_cast<char>(c));
    if (i == 0) second = c;
  }
  return first == '%' && second == '!' ? DS_POSTSCRIPT : DS_PCL;
}

}  // namespace kv
