// What the three banner page generators share: their arguments, the font-size bands, the
// centring and the vertical gaps, and the way a page reaches standard output.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::banner {

constexpr int PAPER_LETTER = 1;
constexpr int PAPER_A4 = 2;
constexpr int PAPER_LEGAL = 3;

constexpr const char* SIGNATURE = "Brennholt Office Equipment Corp";

// "letter", "A4" or "legal"; anything else counts as letter.
int paper_kind(std::string_view name);
// The PCL text-length value of the set-up: 'B', 'D' or 'U'.
int text_length_value(int paper);

struct font_band {
  int size;   // points
  int width;  // centring width
};
// The band a text of this length is printed in.
font_band banner_font_size(int paper, std::size_t length);

// ((width - length) / 2) * 1.5 blanks, truncated; none when that is not positive.
std::string centring_blanks(int width, std::size_t length);

// Newlines before the queue block and before the signature block.
int queue_gap(int paper);
int logo_gap(int paper);

struct page_args {
  std::string file, user, host, queue, message;
  int paper = PAPER_LETTER;
};

// The six arguments (file user host queue message paper), with control characters turned
// into blanks so that no argument can end a label or slip a command into the page.
// Without exactly six, prints the usage line on standard output and gives none.
std::optional<page_args> read_args(int argc, char** argv, const char* program);

// The current time as ctime text ("Wed Jun 30 21:49:08 1993\n").
std::string time_text();

// The pages; `when` is ctime text. PCL level 5 for coverpage5, level 3 for coverpage3.
std::string pcl_page(const page_args& a, int level, std::string_view when);
std::string hpgl_page(const page_args& a, std::string_view when);

// Writes the page to standard output: 0, or 1 after a message when it did not get there.
int emit(const char* program, const std::string& page);

}  // namespace kv::banner
