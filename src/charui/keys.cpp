// The command keys of the character screens: the offered set, their letters and labels, and
// which key a typed letter means.
#include <cctype>

#include "charui/charui.h"
#include "nls/nls.h"

namespace kv {

namespace {

// The offered keys are one shared bit mask: bit n set means hint n is offered, and setters and
// queries in this file go through this reference.
int32_t& bits() {
  static int32_t b = HINTS_DEFAULT;
  return b;
}

constexpr const char* letters = "?ynoeafbdcraluapavh";

struct key_info {
  int position;  // in the letter string, -1 for none
  int message;
};

// Indexed by hint bit. Bit 4 has position 0 and so the letter '?', while bits 0 and 13 have no
// letter. A bit outside 0 to 20 falls back to entry 0, which has neither letter nor label.
const key_info& info(int bit) {
  static const key_info table[21] = {
      {-1, 0},   {6, 288},  {7, 215},  {10, 391}, {0, 294},  {11, 562}, {12, 670},
      {13, 746}, {14, 717}, {15, 721}, {16, 587}, {17, 712}, {18, 758}, {-1, 386},
      {1, 439},  {2, 334},  {3, 357},  {4, 272},  {9, 227},  {5, 484},  {8, 507}};
  return table[bit >= 0 && bit <= 20 ? bit : 0];
}

}  // namespace

int setHintBit(int bit, bool on) {
  if (bit < 0 || bit > 30) return bits();
  if (on)
    bits() |= (1 << bit);
  else
    bits() &= ~(1 << bit);
  return bits();
}
int32_t getHintBits() { return bits(); }
void setHintBits(int32_t b) { bits() = b; }
void clearHintBits() { bits() = 0; }
void resetHintBits() { bits() = HINTS_DEFAULT; }
bool hintOffered(int bit) { return bit >= 0 && bit <= 30 && (bits() & (1 << bit)) != 0; }

char hintLetter(int bit) {
  int p = info(bit).position;
  return p < 0 ? '\0' : letters[p];
}

std::string hintLabel(int bit) {
  int m = info(bit).message;
  return m ? nls_message(m) : std::string();
}

int decodeHintKey(int c) {
  // The order settles shared letters. 'a' belongs to bits 19, 5, 8 and 10, so with 5 and 8 both
  // offered it means 5.
  static const int order[] = {19, 18, 5, 20, 17, 4, 2, 1, 3, 14, 15, 16, 6, 7, 8, 9, 10, 11, 12};
  int lc = std::tolower(c & 0xff);
  for (int bit : order)
    if (hintOffered(bit) && std::tolower(static_cast<unsigned char>(hintLetter(bit))) == lc) return bit;
  return 0;
}

}  // namespace kv
