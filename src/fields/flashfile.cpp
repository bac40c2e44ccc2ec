// The check of print-server firmware flash files before an update is sent.
#include "fields/flashfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "nls/nls.h"
#include "nodes/node.h"
#include "fields/validators.h"

namespace kv {

// The position fixes the kind, and the kind selects data start and byte order, so entries must not
// be reordered.
const std::array<std::string_view, FLASH_KINDS> flash_signatures = {
    "~|Vantrel~| Flash ROM Preprocessor File.",
    "~|Vantrel~| Caboril Orvin Flash ROM Preprocessor File",
    "~|Vantrel~| Caboril Talby Flash ROM Preprocessor File (compressed)",
    "~|Vantrel~| Caboril Bratt Flash ROM Preprocessor File",
    "~|Vantrel~| Caboril Bratt External Flash ROM Preprocessor File",
    "~|Vantrel~| Caboril Corvel Flash ROM Preprocessor File",
    "~|Vantrel~| Caboril Corvel Dwemo Flash ROM Preprocessor File",
    "~|Vantrel~| Caboril Corvel External Flash ROM Preprocessor File",
};

size_t flash_data_start(int kind) { return kind <= 3 ? 214 : 256; }
bool flash_big_endian(int kind) { return kind >= 4; }

namespace {

// Entry i is what the byte i leaves after eight shift steps. For i = 1, 0x0100 reaches 0x8000
// after seven shifts, and the eighth pushes out the top bit and leaves 0x1021.
constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> crc_table = make_crc_table();

// Reads up to n bytes at an offset; the count read, or -1.
using read_at_fn = std::function<ssize_t(uint64_t offset, uint8_t* buffer, size_t n)>;

// A read may deliver less than asked, so it is repeated for the rest. Reaching the end before n
// bytes counts as a failure, the same as an error.
bool read_exact(const read_at_fn& read_at, uint64_t offset, uint8_t* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read_at(offset + got, buffer + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The bytes 01 02 00 00 give 0x01020000 read big-endian and 0x00000201, or 513, read
// little-endian. The result has 32 bits, so n may be at most 4.
uint32_t number_at(const uint8_t* p, size_t n, bool big_endian) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[big_endian ? i : n - 1 - i]) << (8 * (n - 1 - i));
  return v;
}

// Serves files and memory images alike through read_at. The kind must be known before the numbers
// can be read, and the cheap size comparison comes before the pass over all the data.
int check_image(const read_at_fn& read_at, uint64_t size, const char* name) {
  // The minimum of 215 covers every header field read below: the signature ends at offset 199 and
  // the CRC at 210.
  if (size < FLASH_MIN_SIZE) {
    nls_report(512, MSG_TYPE_INFO, "IFFS", "", name);
    return 0;
  }
  uint8_t signature[FLASH_SIGNATURE_ROOM];
  int kind = 0;
  if (read_exact(read_at, FLASH_SIGNATURE_AT, signature, sizeof signature)) {
    // Without a NUL in its room the signature has no end, so kind stays 0 and the file is refused.
    const void* nul = std::memchr(signature, 0, sizeof signature);
    if (nul) {
      std::string_view text(reinterpret_cast<const char*>(signature),
                            static_cast<size_t>(static_cast<const uint8_t*>(nul) - signature));
      // The order of the comparison does not matter: no signature is a prefix of another.
      for (int k = 1; k <= FLASH_KINDS && !kind; ++k)
        if (text == flash_signatures[static_cast<size_t>(k - 1)]) kind = k;
    }
  }
  if (!kind) {
    nls_report(518, MSG_TYPE_INFO, "IFF", "", name);
    return 0;
  }
  const bool big = flash_big_endian(kind);
  // Length and CRC lie side by side at 204 and 208, so one read of six bytes fetches both.
  uint8_t numbers[6];
  if (!read_exact(read_at, FLASH_LENGTH_AT, numbers, sizeof numbers)) {
    nls_report(512, MSG_TYPE_INFO, "IFFS", "", name);
    return 0;
  }
  const uint32_t length = number_at(numbers, 4, big);
  const uint16_t stored_crc = static_cast<uint16_t>(number_at(numbers + 4, 2, big));
  // The size must match exactly: a truncated file and one with extra bytes at its end are both
  // refused.
  if (length != size) {
    nls_report(512, MSG_TYPE_INFO, "IFFS", "", name);
    return 0;
  }
  // A file shorter than its data start has no data: the CRC of nothing.
  uint16_t crc = 0xFFFF;
  std::vector<uint8_t> piece(64 * 1024);
  // Only kinds 4 to 8 can skip this loop, with a file of 215 to 256 bytes, since kinds 1 to 3
  // start at 214.
  for (uint64_t at = flash_data_start(kind); at < size;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    if (!read_exact(read_at, at, piece.data(), want)) {
      // The file got shorter while it was read.
      nls_report(512, MSG_TYPE_INFO, "IFFS", "", name);
      return 0;
    }
    // Feeding the result back in makes the pieces count as one continuous run.
    crc = crc16_ccitt(piece.data(), want, crc);
    at += want;
  }
  if (crc != stored_crc) {
    nls_report(511, MSG_TYPE_INFO, "IFFC", "", name);
    return 0;
  }
  return kind;
}

// Closes the descriptor on every return path. A copy would close it a second time, so the object
// stays in one place.
struct fd_closer {
  int fd;
  ~fd_closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// One table lookup replaces eight bit steps; the cast drops the bits shifted out above 16.
uint16_t crc16_ccitt(const uint8_t* data, size_t size, uint16_t crc) {
  for (size_t i = 0; i < size; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ crc_table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

int valid_flash_file(const std::string& path) {
  if (!valid_reg_file(path)) return 0;
  // Non-blocking, so that a FIFO swapped in after the check cannot hang the open.
  fd_closer file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) {
    nls_report(488, MSG_TYPE_INFO, "COFF", "", path);
    return 0;
  }
  struct stat st {};
  // Type and size come from the open descriptor, so they describe the file being read even if the
  // path has since been given to another.
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    nls_report(283, MSG_TYPE_INFO, "FNRF", "", path);
    return 0;
  }
  // pread works from an absolute offset and leaves no file position to track; a call interrupted
  // by a signal is repeated.
  read_at_fn read_at = [&](uint64_t offset, uint8_t* buffer, size_t n) -> ssize_t {
    for (;;) {
      ssize_t r = ::pread(file.fd, buffer, n, static_cast<off_t>(offset));
      if (r >= 0 || errno != EINTR) return r;
    }
  };
  return check_image(read_at, static_cast<uint64_t>(st.st_size), path.c_str());
}

int check_flash_image(const uint8_t* data, size_t size, std::string_view name) {
  read_at_fn read_at = [&](uint64_t offset, uint8_t* buffer, size_t n) -> ssize_t {
    // Returning 0 here signals the end to read_exact and keeps the subtraction below from
    // wrapping.
    if (offset >= size) return 0;
    size_t count = std::min<size_t>(n, size - static_cast<size_t>(offset));
    std::memcpy(buffer, data + offset, count);
    return static_cast<ssize_t>(count);
  };
  // The copy supplies the terminating NUL that a string_view does not promise, and it lives until
  // the call returns.
  return check_image(read_at, size, std::string(name).c_str());
}

}  // namespace kv
