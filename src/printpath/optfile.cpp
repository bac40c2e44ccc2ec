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
  // The size test comes first, so a full piece stops before another byte is taken. The rest of a
  // longer line comes back as the next piece and is parsed as a line of its own.
  while (piece.size() < OPTION_PIECE_MAX && (c = std::getc(file)) != EOF) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A blank line still holds its '\n', so an empty piece means that nothing more could be read.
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

constexpr std::size_t TAG_FILE_MAX = 4999;

}  // namespace

std::optional<std::string> tag_file_problem(std::FILE* file, std::string_view identity_key, std::string_view name) {
  std::string bytes;
  char buf[4096];
  // Reading stops once more than 4999 bytes are held, which is enough to know that the file is too
  // large; memory stays below 4999 + 4096 bytes whatever its size.
  std::size_t n;
  while (bytes.size() <= TAG_FILE_MAX && (n = std::fread(buf, 1, sizeof buf, file)) > 0) bytes.append(buf, n);
  // The error flag is taken before clearerr wipes it. The rewind happens on every outcome, so the
  // caller can pass the same stream on to read_option_file.
  const bool unreadable = std::ferror(file) != 0;
  std::clearerr(file);
  std::fseek(file, 0, SEEK_SET);
  if (unreadable) return "it cannot be read";
  if (bytes.empty()) return "it is empty";
  if (bytes.size() > TAG_FILE_MAX) return "it is larger than 4999 bytes";
  std::optional<std::string> identity;
  std::size_t line_no = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    ++line_no;
    const std::size_t end = bytes.find('\n', at);
    const std::string_view line(bytes.data() + at, (end == std::string::npos ? bytes.size() : end) - at);
    const std::string where = "line " + std::to_string(line_no);
    // Tabs, carriage returns and NUL bytes count as control characters too, so a file with CR LF
    // line ends is refused at its first line.
    for (char ch : line) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 32 || c == 127) return where + " holds control characters or binary data";
    }
    if (line.size() > OPTION_PIECE_MAX) return where + " is longer than 1023 characters";
    if (end == std::string::npos) return "it is cut short: its last line has no line end";
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return where + " is no tag=value line";
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key.size() > OPTION_KEY_MAX) return where + ": the tag " + abbreviated(key) + " is longer than 35 characters";
    if (value.size() > OPTION_VALUE_MAX)
      return where + ": the value of " + std::string(key) + " is longer than 79 characters";
    if (!identity && key == identity_key) identity = std::string(value);
    at = end + 1;
  }
  if (!identity) return "it has no " + std::string(identity_key) + " line";
  if (*identity != name) return "its " + std::string(identity_key) + " line names another entry";
  return std::nullopt;
}

std::string abbreviated(std::string_view text) {
  constexpr std::size_t shown = 60;
  if (text.size() <= shown) return std::string(text);
  // Three characters are kept free for the dots, so a cut text is exactly 60 long: one of 61
  // characters keeps its first 57.
  return std::string(text.substr(0, shown - 3)) + "...";
}

int read_option_file(std::FILE* file, std::string_view source) {
  // The list is emptied before the null test, so a null file gives an empty list and still returns
  // 0.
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
      // Without a '=' eq is npos and substr takes the whole piece, so a blank line becomes the key
      // "\n".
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
  // The normal end and both breaks arrive here, so the file is closed on each of them, and entries
  // added before an overlong line are dropped again.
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
  // When the loop ends with got still true, c holds the first byte that is not a blank.
  while ((got = read_byte(fd, c)) && is_sniff_blank(c))
    if (consumed) consumed->push_back(static_cast<char>(c));
  if (!got) return DS_PCL;
  if (consumed) consumed->push_back(static_cast<char>(c));
  unsigned char first = c, second = 0;
  // The three bytes after the first must all arrive, however the input hands them over.
  for (int i = 0; i < 3; ++i) {
    // Input that ends here is PCL even if it began with "%!": the two bytes "%!" alone are not
    // enough.
    if (!read_byte(fd, c)) return DS_PCL;
    if (consumed) consumed->push_back(static_cast<char>(c));
    // Only the second byte is kept for the decision. For Ctrl-D followed by "%!PS", first is '%',
    // second is '!', and 'P' and 'S' are merely consumed.
    if (i == 0) second = c;
  }
  return first == '%' && second == '!' ? DS_POSTSCRIPT : DS_PCL;
}

}  // namespace kv
