// The banner generators' shared layout: bands, centring, gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printpath/banner_common.h"

namespace {

using kv::banner::page_args;
using kv::banner::PAPER_A4;
using kv::banner::PAPER_LEGAL;
using kv::banner::PAPER_LETTER;

// Checks the banner layout from its smallest rules up to whole pages. Paper and text length choose
// a font size and a width in characters, the width and the length give the number of leading
// blanks, and pcl_page() or hpgl_page() joins such blocks into a page. The page tests pass this
// fixed time, so the expected output can be written out in full. The last tests cover read_args(),
// which turns the command line into the page_args those functions take.
const std::string kWhen = "Wed Jun 30 21:49:08 1993\n";

std::string blanks(size_t n) { return std::string(n, ' '); }
std::string newlines(size_t n) { return std::string(n, '\n'); }

TEST(BannerLayout, PaperNames) {
  // Names are compared with case: only "A4" and "legal" select their paper, and anything else,
  // even "a4" or an empty name, falls back to letter.
  const std::pair<const char*, int> cases[] = {
      {"letter", PAPER_LETTER}, {"A4", PAPER_A4},       {"legal", PAPER_LEGAL}, {"a4", PAPER_LETTER},
      {"Legal", PAPER_LETTER},  {"tabloid", PAPER_LETTER}, {"", PAPER_LETTER},   {"-", PAPER_LETTER},
  };
  for (auto [name, kind] : cases) EXPECT_EQ(kv::banner::paper_kind(name), kind) << name;
}

TEST(BannerLayout, FontBandsAtEveryBoundary) {
  struct Case {
    int paper;
    size_t length;
    int size, width;
  };
  // Each pair of neighbouring lengths stands on either side of a band's edge: on letter paper 17
  // characters still get 55 pt and 18 get 45 pt. Smaller type fits more characters, so the width
  // grows from 22 to 78. The last band has no upper end.
  const Case cases[] = {
      {PAPER_LETTER, 0, 55, 22},  {PAPER_LETTER, 17, 55, 22}, {PAPER_LETTER, 18, 45, 26},
      {PAPER_LETTER, 21, 45, 26}, {PAPER_LETTER, 22, 35, 34}, {PAPER_LETTER, 29, 35, 34},
      {PAPER_LETTER, 30, 25, 48}, {PAPER_LETTER, 42, 25, 48}, {PAPER_LETTER, 43, 15, 78},
      {PAPER_A4, 16, 55, 22},     {PAPER_A4, 17, 45, 26},     {PAPER_A4, 20, 45, 26},
      {PAPER_A4, 21, 35, 34},     {PAPER_A4, 27, 35, 34},     {PAPER_A4, 28, 25, 48},
      {PAPER_A4, 39, 25, 48},     {PAPER_A4, 40, 15, 78},
      {PAPER_LEGAL, 22, 55, 22},  {PAPER_LEGAL, 23, 45, 26},  {PAPER_LEGAL, 26, 45, 26},
      {PAPER_LEGAL, 27, 35, 34},  {PAPER_LEGAL, 34, 35, 34},  {PAPER_LEGAL, 35, 25, 48},
      {PAPER_LEGAL, 48, 25, 48},  {PAPER_LEGAL, 49, 15, 78},  {PAPER_LEGAL, 100000, 15, 78},
  };
  for (const auto& c : cases) {
    auto b = kv::banner::banner_font_size(c.paper, c.length);
    EXPECT_EQ(b.size, c.size) << "paper " << c.paper << " length " << c.length;
    EXPECT_EQ(b.width, c.width) << "paper " << c.paper << " length " << c.length;
  }
}

TEST(BannerLayout, CentringBlanks) {
  struct Case {
    int width;
    size_t length;
    size_t blanks;
  };
  // Half the free width is cut to a whole number first, then multiplied by 1.5 and cut again: (22
  // - 7) / 2 is 7, which gives 10. The lengths are unsigned, so text wider than the width must
  // give 0 and not a huge wrapped count.
  const Case cases[] = {
      {22, 7, 10},   // 7 * 1.5 = 10.5, truncated
      {78, 40, 28},  // 19 * 1.5 = 28.5
      {32, 5, 19},   // 13 * 1.5 = 19.5
      {22, 20, 1},   // 1 * 1.5
      {22, 21, 0},   // (1 / 2) is 0
      {22, 22, 0},
      {22, 25, 0},   // text wider than the width
      {22, 100000, 0},
      {40, 0, 30},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kv::banner::centring_blanks(c.width, c.length), blanks(c.blanks))
        << "width " << c.width << " length " << c.length;
}

TEST(BannerPages, Pcl5Letter) {
  page_args a{"report.txt", "ann", "lab", "lp0", "Laser printer, 2nd floor", PAPER_LETTER};
  // ann@lab has 7 characters, so it gets 55 pt, width 22 and 10 blanks. The queue lp0 is centred
  // in 40: 37 / 2 is 18, which gives 27. report.txt would fall in the 55 pt band but is printed at
  // 45 pt in a width of 32: 22 / 2 is 11, which gives 16.
  std::string want = "\033&l2A"
                     "\033&k2G\033&s1C\033&l0O\033&l10C\033&l1E\033&l7.7C\033&l66F\n\n\n\n"
                     "\033(8U\033(s1p55v0s3b4101T" + blanks(10) + "ann@lab\n\n\n\n\n"
                     "\033(8U\033(s1p25v0s0b4101T" + blanks(22) + "Laser printer, 2nd floor\n\n\n\n"
                     "\033(8U\033(s1p12v0s3b4101T" + blanks(63) + "Wed Jun 30 21:49:08 1993\n\n"
                     "\033(8U\033(s1p55v0s3b4101T  ___________________" + newlines(13) +
                     "\033(8U\033(s1p35v0s0b4101T" + blanks(27) + "lp0" + newlines(7) +
                     "\033(8U\033(s1p45v0s0b4101T" + blanks(16) + "report.txt" + newlines(27) +
                     "\033(8U\033(s1p25v1s0b4116T____________________________Brennholt Office Equipment Corp";
  EXPECT_EQ(kv::banner::pcl_page(a, 5, kWhen), want);
}

TEST(BannerPages, Pcl3Legal) {
  std::string message = "Colour laser printer in room 4.113.";
  // The message has to lie just past the 34 characters that still get 25 pt, or the 15 pt block
  // expected below would be wrong.
  ASSERT_EQ(message.size(), 35u);
  page_args a{"f", "bob", "printhost.example.com", "q", message, PAPER_LEGAL};
  std::string want = "\033&k2G\033&s1C\033&l0O\033&l10C\033&l1E\033&l7.7C\033&l85F\033&a0L\033&a80M\n\n\n\n"
                     "\033(8U\033(s1p45v0s3b4101Tbob@printhost.example.com\n\n\n\n\n"
                     "\033(8U\033(s1p15v0s0b4101T" + blanks(31) + message + "\n\n\n\n"
                     "\033(8U\033(s1p12v0s3b4101T" + blanks(63) + "Wed Jun 30 21:49:08 1993\n\n"
                     "\033(8U\033(s1p55v0s3b4101T  ___________________" + newlines(22) +
                     "\033(8U\033(s1p45v0s0b4101T" + blanks(15) + "Queue: q" + newlines(7) +
                     "\033(8U\033(s1p45v0s0b4101T" + blanks(18) + "File: f" + newlines(32) +
                     "\033(8U\033(s1p25v1s0b4116T_________________ Brennholt Office Equipment Corp";
  EXPECT_EQ(kv::banner::pcl_page(a, 3, kWhen), want);
}

TEST(BannerPages, HpglIgnoresThePaper) {
  page_args a{"a.txt", "ann", "lab", "lp0", "Laser", PAPER_A4};
  // Each label ends with \003, the terminator of the LB instruction. The newline that ends kWhen
  // must not reach the label.
  std::string want = "IN;DF;IN;SP1;PU100,7500;LB ann@lab\003;PU100,7000;SP2;LB Laser\003;"
                     "PU100,6500;SP3;LB Wed Jun 30 21:49:08 1993\003;PU100,6000;SP4;LB" + std::string(91, '_') +
                     "\003;PU100,5000;SP5;LB Queue : lp0\003;PU100,4500;SP8;LB File : a.txt\003;"
                     "PU100,500;SP6;LB" + std::string(63, '_') + " Brennholt Office Equipment Corp\003;PG;";
  EXPECT_EQ(kv::banner::hpgl_page(a, kWhen), want);
  // Only the paper changes, so the same expected page has to match again.
  a.paper = PAPER_LEGAL;
  EXPECT_EQ(kv::banner::hpgl_page(a, kWhen), want);
}

// One block of a PCL page: the font command, the centring and the text.
TEST(BannerPages, PclBlocks) {
  struct Case {
    const char* name;
    int level;
    page_args args;
    // Starts with the font command and usually ends with the newline after the text, so a match
    // fixes the exact number of blanks and not just a minimum.
    std::string block;
  };
  const std::string u40(20, 'u'), h19(19, 'h');
  // User and host are 20 + 1 + 19 = 40 characters, the first length in A4's 15 pt band: (78 - 40)
  // / 2 is 19, which gives 28 blanks. Message and queue don't follow those bands: both drop to 15
  // pt after 34 characters, where letter paper would still give 25 pt. A short file name is held
  // at 45 pt, while one of 20 or 30 characters takes size and width from its band.
  const Case cases[] = {
      {"user and host of 40 on A4", 5, {"f", u40, h19, "q", "m", PAPER_A4},
       "\033(8U\033(s1p15v0s3b4101T" + blanks(28) + u40 + "@" + h19 + "\n"},
      {"message of 34", 5, {"f", "u", "h", "q", std::string(34, 'm'), PAPER_LETTER},
       "\033(8U\033(s1p25v0s0b4101T" + blanks(15) + std::string(34, 'm') + "\n"},
      {"message of 35", 5, {"f", "u", "h", "q", std::string(35, 'm'), PAPER_LETTER},
       "\033(8U\033(s1p15v0s0b4101T" + blanks(31) + std::string(35, 'm') + "\n"},
      {"queue of 34", 5, {"f", "u", "h", std::string(34, 'q'), "m", PAPER_LETTER},
       "\033(8U\033(s1p35v0s0b4101T" + blanks(4) + std::string(34, 'q') + "\n"},
      {"queue of 35", 5, {"f", "u", "h", std::string(35, 'q'), "m", PAPER_LETTER},
       "\033(8U\033(s1p15v0s0b4101T" + blanks(31) + std::string(35, 'q') + "\n"},
      {"file of 5 at 45 pt", 5, {"abcde", "u", "h", "q", "m", PAPER_LETTER},
       "\033(8U\033(s1p45v0s0b4101T" + blanks(19) + "abcde\n"},
      {"file of 20 keeps its band", 5, {std::string(20, 'f'), "u", "h", "q", "m", PAPER_LETTER},
       "\033(8U\033(s1p45v0s0b4101T" + blanks(4) + std::string(20, 'f') + "\n"},
      {"file of 30 on A4", 5, {std::string(30, 'f'), "u", "h", "q", "m", PAPER_A4},
       "\033(8U\033(s1p25v0s0b4101T" + blanks(13) + std::string(30, 'f') + "\n"},
      {"queue block sized by its whole text", 3, {"f", "u", "h", std::string(12, 'q'), "m", PAPER_LETTER},
       "\033(8U\033(s1p45v0s0b4101T" + blanks(4) + "Queue: " + std::string(12, 'q') + "\n"},
      {"file block sized by its whole text", 3, {std::string(16, 'f'), "u", "h", "q", "m", PAPER_LETTER},
       "\033(8U\033(s1p35v0s0b4101T" + blanks(9) + "File: " + std::string(16, 'f') + "\n"},
      {"no centring past the width", 5, {std::string(300, 'f'), "u", "h", "q", "m", PAPER_LETTER},
       "\033(8U\033(s1p15v0s0b4101T" + std::string(300, 'f') + "\n"},
  };
  for (const auto& c : cases) {
    std::string page = kv::banner::pcl_page(c.args, c.level, kWhen);
    EXPECT_NE(page.find(c.block), std::string::npos) << c.name;
  }
}

TEST(BannerPages, GapsAndSetUpPerPaper) {
  struct Case {
    int paper;
    const char* start;
    size_t queue_gap, logo_gap;
  };
  // Only letter pages open with \033&l2A; the other two start directly with the next command.
  const Case cases[] = {
      {PAPER_LETTER, "\033&l2A\033&k2G", 13, 27},
      {PAPER_A4, "\033&k2G", 14, 28},
      {PAPER_LEGAL, "\033&k2G", 22, 32},
  };
  for (int level : {5, 3}) {
    for (const auto& c : cases) {
      page_args a{"f", "u", "h", "q", "m", c.paper};
      std::string page = kv::banner::pcl_page(a, level, kWhen);
      // rfind with position 0 tries only the start of the page, so this is a prefix test.
      EXPECT_EQ(page.rfind(c.start, 0), 0u) << level << "/" << c.paper;
      // The text before and the escape after the newlines make the count exact; a longer or
      // shorter gap would not match.
      EXPECT_NE(page.find("___" + newlines(c.queue_gap) + "\033"), std::string::npos) << level << "/" << c.paper;
      EXPECT_NE(page.find("f" + newlines(c.logo_gap) + "\033(8U\033(s1p25v1s0b4116T"), std::string::npos)
          << level << "/" << c.paper;
      // Text length in lines for each paper, sent with the \033&l...F command.
      int tlv = c.paper == PAPER_A4 ? 68 : c.paper == PAPER_LEGAL ? 85 : 66;
      EXPECT_NE(page.find("\033&l" + std::to_string(tlv) + "F"), std::string::npos);
    }
  }
}

// Builds a writable argv for read_args(). The pointers lead into the strings of store, so store
// must not change after construction, and a copied Argv would still point into the original.
struct Argv {
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  explicit Argv(std::vector<std::string> a) : store(std::move(a)) {
    for (auto& s : store) ptrs.push_back(s.data());
    // argv[argc] is null, as for a real main(); argc() does not count it.
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store.size()); }
  char** argv() { return ptrs.data(); }
};

TEST(BannerArgs, SixArgumentsInOrder) {
  // The program name comes first and is not one of the six. The paper is returned as its constant,
  // not as text.
  Argv v({"coverpage5", "file", "user", "host", "queue", "message", "legal"});
  auto a = kv::banner::read_args(v.argc(), v.argv(), "coverpage5");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->file, "file");
  EXPECT_EQ(a->user, "user");
  EXPECT_EQ(a->host, "host");
  EXPECT_EQ(a->queue, "queue");
  EXPECT_EQ(a->message, "message");
  EXPECT_EQ(a->paper, PAPER_LEGAL);
}

TEST(BannerArgs, ControlCharactersBecomeBlanks) {
  // Each control character, 0x7f included, becomes one blank, so the length stays the same:
  // "m\n\x7f" turns into m and two blanks. Otherwise an escape in a file name could begin a
  // printer command, and \003 would end an HP-GL/2 label early, so that the ;IN; after it would
  // run as instructions. With \003 gone, ;IN; is plain label text and stays.
  Argv v({"coverpagehg", "t\033E\003;IN;", "u\tx", "h", "q\r", "m\n\x7f", "A4"});
  auto a = kv::banner::read_args(v.argc(), v.argv(), "coverpagehg");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->file, "t E ;IN;");
  EXPECT_EQ(a->user, "u x");
  EXPECT_EQ(a->queue, "q ");
  EXPECT_EQ(a->message, "m  ");
  // High bytes are text in the page's symbol set and stay.
  Argv w({"coverpage5", "caf\xc3\xa9", "u", "h", "q", "m", "A4"});
  // Where char is signed these bytes are negative, so comparing them with 0x20 without a cast
  // would wrongly blank them.
  EXPECT_EQ(kv::banner::read_args(w.argc(), w.argv(), "coverpage5")->file, "caf\xc3\xa9");
}

TEST(BannerArgs, WrongCountPrintsTheUsage) {
  struct Case {
    std::vector<std::string> argv;
    std::string usage;
  };
  // Five arguments, seven, and an empty argv. The usage names argv[0] as it was given, path
  // included; with no argv[0] it uses the name passed to read_args(), which is coverpagehg in all
  // three cases.
  const Case cases[] = {
      {{"coverpage5", "f", "u", "h", "q", "m"}, "Usage: coverpage5 file user host queue message paper\n"},
      {{"/x/coverpage3", "f", "u", "h", "q", "m", "p", "extra"},
       "Usage: /x/coverpage3 file user host queue message paper\n"},
      {{}, "Usage: coverpagehg file user host queue message paper\n"},
  };
  for (const auto& c : cases) {
    Argv v(c.argv);
    // Capture has to start before the call, because read_args() prints the usage itself and then
    // returns an empty result.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kv::banner::read_args(v.argc(), v.argv(), "coverpagehg"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.usage);
  }
}

}  // namespace
