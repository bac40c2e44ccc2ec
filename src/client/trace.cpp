// The protocol trace stream and its area mask, shared by every part of a program that traces.
#include "client/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "client/header.h"

namespace kv {

// Has to be set before debug_open, which does nothing while it is 0.
uint32_t debug_level = 0;
std::FILE* debug_file = nullptr;

namespace {

// Tests for any area at all, whereas debug_on tests a particular one. Callers that want one area
// only must ask debug_on first.
bool trace_active() { return debug_level != 0 && debug_file != nullptr; }

void close_stream() {
  // The standard streams belong to the whole program, so they are let go without being closed.
  if (debug_file && debug_file != stdout && debug_file != stderr) std::fclose(debug_file);
  debug_file = nullptr;
}

// Opens the file with the real user's identity, so that a privileged program cannot be made to
// create or truncate a file its caller could not.
int open_as_real_user(const char* name) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  const uid_t euid = geteuid();
  const gid_t egid = getegid();
  // True for a program that runs with another user's or another group's rights.
  const bool raised = euid != getuid() || egid != getgid();
  auto restore = [&] {
    if (seteuid(euid) != 0 || setegid(egid) != 0) {
      // Staying with the real user's identity is the safe side.
    }
  };
  // The group is changed first, while the effective user still has its rights. If either step
  // fails the file is not opened at all, so it can never be created under a mixed identity.
  if (raised && (setegid(getgid()) != 0 || seteuid(getuid()) != 0)) {
    restore();
    errno = EPERM;
    return -1;
  }
  int fd = ::open(name, flags, 0600);
  // Restoring the identity may overwrite errno, and debug_open still needs the reason why open
  // failed.
  int saved = errno;
  if (raised) restore();
  errno = saved;
  return fd;
}

}  // namespace

int debug_open(const char* name) {
  if (debug_level == 0) return 0;
  // The old stream goes first, so a failed open leaves no stream rather than the former one.
  close_stream();
  if (!name || !*name || std::strcmp(name, "-") == 0) {
    debug_file = stdout;
    return 1;
  }
  int fd = open_as_real_user(name);
  std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    int err = errno;
    // fdopen did not take the descriptor over, so it is still ours to close. errno was saved
    // above, as close may change it.
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "debug_open: cannot open trace file %s: %s\n", name, std::strerror(err));
    // With the level at 0, later trace calls return at once and debug_open refuses until the level
    // is set again.
    debug_level = 0;
    return 0;
  }
  // Line buffering keeps the trace complete up to the last line when a program is killed.
  std::setvbuf(f, nullptr, _IOLBF, 0);
  debug_file = f;
  return 1;
}

void debug_close() {
  // Close before clearing the level: with the level already 0 the stream stays open.
  if (debug_level == 0) return;
  close_stream();
}

void debug_printf(const char* format, ...) {
  if (!trace_active()) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(debug_file, format, ap);
  va_end(ap);
}

void debug_rule() {
  debug_printf("------------------------------------------------------------\n");
}

const char* debug_time_string() {
  // Overwritten by the next call, so use the text before asking again.
  static char text[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&t, &tm) || std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm) == 0)
    text[0] = '\0';
  return text;
}

void debug_print_char(uint8_t c) {
  if (!trace_active()) return;
  // Byte 0x41 prints as A and 0x0a as a dot, so data cannot break the line layout; 127 is passed
  // through as it is.
  std::fputc(c < 32 || c >= 128 ? '.' : c, debug_file);
}

void debug_hex_dump(const uint8_t* data, size_t length, int with_text) {
  if (!trace_active() || !data) return;
  for (size_t line = 0; line < length; line += 16) {
    // A dump of 20 bytes gives one line of 16 and one of 4. The short line is padded by three
    // blanks for each absent byte, so its text column still lines up.
    size_t n = length - line < 16 ? length - line : 16;
    std::fputs("| ", debug_file);
    for (size_t i = 0; i < 16; ++i) {
      if (i < n)
        std::fprintf(debug_file, "%02x ", data[line + i]);
      else
        std::fputs("   ", debug_file);
    }
    if (with_text) {
      std::fputc('\t', debug_file);
      for (size_t i = 0; i < n; ++i) debug_print_char(data[line + i]);
    }
    std::fputc('\n', debug_file);
  }
}

void debug_header_dump(const uint8_t* datagram, size_t size) {
  kv_header h;
  if (!trace_active() || !kv_header_decode(datagram, size, h)) return;
  std::fprintf(debug_file, "| %s\n", debug_time_string());
  std::fprintf(debug_file,
               "| KV Header:\tlen(%02x) cli_ident(%02x) srv_ident(%02x) seq(%02x)\n"
               "|\t\tcommand(%02x) subcommand(%02x)\n|\n",
               h.len, h.cli_ident, h.srv_ident, h.seq, h.command, h.subcommand);
  static const struct {
    uint16_t bit;
    const char* word;
  } kFlags[] = {{KV_ACK, "\tACK"},           {KV_FIN, "\tFIN"},           {KV_DONE, "\tDONE"},
                {KV_RETRANSMIT, "\tRETRANSMIT"}, {KV_CONTINUE, "\tCONTINUE"}, {KV_ERROR, "\tERROR"},
                {KV_UNSOLICITED, "\tUNSOLICITED"}};
  std::fputs("| ", debug_file);
  for (const auto& f : kFlags)
    if (h.flags & f.bit) std::fputs(f.word, debug_file);
  std::fputc('\n', debug_file);
  const char* command = kv_command_name(h.command);
  if (!command) {
    std::fputs("|\tUKNOWN command, \n", debug_file);
    return;
  }
  const char* sub = kv_subcommand_name(h.command, h.subcommand);
  std::fprintf(debug_file, "|\t%s, %s\n", command, sub ? sub : "");
}

const char* debug_command_name(int command, int subcommand) {
  static std::string text;
  // The range is checked before the cast, because 256 would otherwise turn into command 0.
  const char* name = command >= 0 && command <= 255 ? kv_command_name(static_cast<uint8_t>(command)) : nullptr;
  if (!name) {
    text = "UNKNOWN command";
    return text.c_str();
  }
  // The returned pointer refers to this one string, so the next call replaces the text.
  text = name;
  text += ", ";
  if (subcommand >= 0 && subcommand <= 255)
    if (const char* sub = kv_subcommand_name(static_cast<uint8_t>(command), static_cast<uint8_t>(subcommand)))
      text += sub;
  return text.c_str();
}

namespace detail {
void trace_reset_for_tests() {
  // Used instead of debug_close, which would leave the stream open if the level were already 0.
  close_stream();
  debug_level = 0;
}
}  // namespace detail

}  // namespace kv
