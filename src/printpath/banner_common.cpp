// What the three banner generators share: arguments, font bands, centring, output.
#include "printpath/banner_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kv::banner {

// The match is exact and case-sensitive: "a4" or "Legal" gives letter.
int paper_kind(std::string_view name) {
  if (name == "A4") return PAPER_A4;
  if (name == "legal") return PAPER_LEGAL;
  return PAPER_LETTER;
}

// The letters serve as numbers: pcl_page writes them in decimal, so 'B' goes out as 66, 'D' as 68
// and 'U' as 85.
int text_length_value(int paper) {
  switch (paper) {
    case PAPER_A4: return 'D';
    case PAPER_LEGAL: return 'U';
    default: return 'B';
  }
}

font_band banner_font_size(int paper, std::size_t length) {
  static constexpr font_band bands[] = {{55, 22}, {45, 26}, {35, 34}, {25, 48}, {15, 78}};
  // The longest text of each of the first four bands, per paper.
  static constexpr std::size_t letter[] = {17, 21, 29, 42};
  static constexpr std::size_t a4[] = {16, 20, 27, 39};
  static constexpr std::size_t legal[] = {22, 26, 34, 48};
  const std::size_t* upto = paper == PAPER_A4 ? a4 : paper == PAPER_LEGAL ? legal : letter;
  // The first limit that holds the text decides. On letter paper 17 characters still get size 55,
  // 18 get size 45, and anything over 42 falls through to size 15.
  for (int i = 0; i < 4; ++i)
    if (length <= upto[i]) return bands[i];
  return bands[4];
}

std::string centring_blanks(int width, std::size_t length) {
  // Also keeps the subtraction below from going negative when the text is as wide as the band or
  // wider.
  if (width <= 0 || length >= static_cast<std::size_t>(width)) return {};
  // Both divisions truncate: width 55 and length 12 give 43 / 2 = 21, then 63 / 2 = 31 blanks.
  long long half = (static_cast<long long>(width) - static_cast<long long>(length)) / 2;
  long long blanks = half * 3 / 2;  // half * 1.5, truncated
  return blanks > 0 ? std::string(static_cast<std::size_t>(blanks), ' ') : std::string();
}

int queue_gap(int paper) { return paper == PAPER_A4 ? 14 : paper == PAPER_LEGAL ? 22 : 13; }
int logo_gap(int paper) { return paper == PAPER_A4 ? 28 : paper == PAPER_LEGAL ? 32 : 27; }

namespace {

std::string printable(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// "\033(8U\033(s1p" SIZE "v" STYLE "s" WEIGHT "b" FACE "T": symbol set and font of a block.
std::string font(int size, const char* rest) {
  return "\033(8U\033(s1p" + std::to_string(size) + rest;
}

}  // namespace

std::optional<page_args> read_args(int argc, char** argv, const char* program) {
  // Seven counts the program name along with the six arguments. argv[0] may be missing, hence the
  // fallback to the given name.
  if (argc != 7) {
    std::printf("Usage: %s file user host queue message paper\n", argc > 0 && argv[0] ? argv[0] : program);
    return std::nullopt;
  }
  page_args a;
  a.file = printable(argv[1]);
  a.user = printable(argv[2]);
  a.host = printable(argv[3]);
  a.queue = printable(argv[4]);
  a.message = printable(argv[5]);
  a.paper = paper_kind(argv[6]);
  return a;
}

std::string time_text() {
  std::time_t now = std::time(nullptr);
  char buf[64];
  // The fallback keeps the newline that ctime text ends with, so callers can treat both results
  // alike.
  if (!ctime_r(&now, buf)) return "\n";
  return buf;
}

// Builds the page from top to bottom as one string. Each block sends its font first, because the
// centring blanks are printed in that font and their number is worked out for its size.
std::string pcl_page(const page_args& a, int level, std::string_view when) {
  const bool pcl3 = level == 3;
  std::string p;
  if (a.paper == PAPER_LETTER) p += "\033&l2A";
  p += "\033&k2G\033&s1C\033&l0O\033&l10C\033&l1E\033&l7.7C\033&l" + std::to_string(text_length_value(a.paper)) + "F";
  if (pcl3) p += "\033&a0L\033&a80M";
  p += "\n\n\n\n";

  std::string who = a.user + "@" + a.host;
  // The length includes the "@": anna@host has 9 characters, so on letter paper it gets size 55,
  // width 22 and 6 * 3 / 2 = 9 blanks.
  font_band b = banner_font_size(a.paper, who.size());
  p += font(b.size, "v0s3b4101T") + centring_blanks(b.width, who.size()) + who + "\n\n\n\n\n";

  // The message ignores the paper: up to 34 characters get size 25, longer ones size 15.
  b = a.message.size() > 34 ? font_band{15, 78} : font_band{25, 55};
  p += font(b.size, "v0s0b4101T") + centring_blanks(b.width, a.message.size()) + a.message + "\n\n\n\n";

  // The ctime text brings its own newline, so the one added here leaves an empty line.
  p += font(12, "v0s3b4101T") + std::string(25 + 38, ' ') + std::string(when) + "\n";
  p += font(55, "v0s3b4101T") + "  ___________________";
  p += std::string(static_cast<std::size_t>(queue_gap(a.paper)), '\n');

  std::string queue = pcl3 ? "Queue: " + a.queue : a.queue;
  if (pcl3) {
    // The "Queue: " prefix counts towards the length. Size 55 is lowered to 45 with its own width:
    // "Queue: lp1" has 10 characters, so 19 / 2 = 9 gives 13 blanks.
    b = banner_font_size(a.paper, queue.size());
    if (b.size == 55) b = {45, 29};
  } else {
    b = queue.size() > 34 ? font_band{15, 78} : font_band{35, 40};
  }
  p += font(b.size, "v0s0b4101T") + centring_blanks(b.width, queue.size()) + queue + "\n\n\n\n\n\n\n";

  std::string file = pcl3 ? "File: " + a.file : a.file;
  b = banner_font_size(a.paper, file.size());
  // Size 55 is lowered here at both levels, with width 32 in place of the band's 26.
  if (b.size == 55) b = {45, 32};
  p += font(b.size, "v0s0b4101T") + centring_blanks(b.width, file.size()) + file;

  p += std::string(static_cast<std::size_t>(logo_gap(a.paper)), '\n');
  p += font(25, "v1s0b4116T");
  p += pcl3 ? "_________________ " : "____________________________";
  p += SIGNATURE;
  return p;
}

std::string hpgl_page(const page_args& a, std::string_view when) {
  // Dropped because the time goes inside a label, where a newline would be part of the text.
  if (!when.empty() && when.back() == '\n') when.remove_suffix(1);
  std::string p = "IN;DF;IN;";
  // Each LB text runs until the \003 byte, HP-GL's default label terminator; without it the
  // following commands would be printed as text.
  p += "SP1;PU100,7500;LB " + a.user + "@" + a.host + "\003;";
  p += "PU100,7000;SP2;LB " + a.message + "\003;";
  p += "PU100,6500;SP3;LB " + std::string(when) + "\003;";
  p += "PU100,6000;SP4;LB" + std::string(91, '_') + "\003;";
  p += "PU100,5000;SP5;LB Queue : " + a.queue + "\003;";
  p += "PU100,4500;SP8;LB File : " + a.file + "\003;";
  p += "PU100,500;SP6;LB" + std::string(63, '_') + " " + SIGNATURE + "\003;";
  p += "PG;";
  return p;
}

int emit(const char* program, const std::string& page) {
  std::fwrite(page.data(), 1, page.size(), stdout);
  // The result of fwrite is not needed: a failed write leaves the stream's error flag set. The
  // flush pushes out what is still buffered, so a full disk or closed pipe shows up here and not
  // after the status is decided.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  // The formatter passes our status on: a page that did not get out is no success.
  std::fprintf(stderr, "%s: cannot write the banner page: %s\n", program, std::strerror(errno));
  return 1;
}

}  // namespace kv::banner
