// A printf subset over typed arguments. Message formats are data (catalog files, the built-in
// table, "MSG#" references), so nothing here may trust a format to match its arguments.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "nls/nls.h"

namespace kv {

namespace {

// Longest width or precision taken from a format; anything wider is cut with the text anyway.
constexpr int MAX_FIELD = 4096;

// Only LEN_NONE, LEN_H and LEN_HH change how a value is converted; the others leave it at its full
// width.
enum length_t { LEN_NONE, LEN_H, LEN_HH, LEN_L, LEN_LL, LEN_BIG_L };

// One parsed conversion. A width or precision of -1 means none was written; with a star flag set,
// nls_format takes the number from the arguments instead.
struct conv_spec {
  std::string flags;
  int width = -1;
  bool width_star = false;
  int prec = -1;
  bool prec_star = false;
  length_t len = LEN_NONE;
  char conv = 0;
  size_t end = 0;  // index just past the conversion
};

// Accepts 'n' so that parse_spec can find where it ends; nls_format then prints it as written and
// nls_conversions rejects the whole format.
bool is_conv(char c) {
  switch (c) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c': case 's':
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
    case 'n': case '%':
      return true;
    default:
      return false;
  }
}

int read_number(const char* f, size_t& i) {
  long v = 0;
  while (f[i] >= '0' && f[i] <= '9') {
    // Stops adding digits once the limit is reached but still steps over them, so a long number
    // cannot overflow. "99999" grows to 9999, skips the last digit and returns 4096.
    if (v < MAX_FIELD) v = v * 10 + (f[i] - '0');
    ++i;
  }
  return static_cast<int>(v < MAX_FIELD ? v : MAX_FIELD);
}

// Parses the conversion that starts at f[i] == '%'. False when it is incomplete or unknown.
bool parse_spec(const char* f, size_t i, conv_spec& s) {
  size_t j = i + 1;
  while (f[j] == '-' || f[j] == '+' || f[j] == ' ' || f[j] == '#' || f[j] == '0' || f[j] == '\'') {
    s.flags += f[j];
    ++j;
  }
  if (f[j] == '*') {
    s.width_star = true;
    // A width cannot start with 0 here, because the flag loop above has already taken leading
    // zeros.
    ++j;
  } else if (f[j] >= '1' && f[j] <= '9') {
    s.width = read_number(f, j);
  }
  if (f[j] == '.') {
    ++j;
    if (f[j] == '*') {
      s.prec_star = true;
      ++j;
    } else {
      // A point with no digits after it gives precision 0, as in C, not -1.
      s.prec = read_number(f, j);
    }
  }
  switch (f[j]) {
    case 'h':
      ++j;
      if (f[j] == 'h') {
        ++j;
        s.len = LEN_HH;
      } else {
        s.len = LEN_H;
      }
      break;
    case 'l':
      ++j;
      if (f[j] == 'l') {
        ++j;
        s.len = LEN_LL;
      } else {
        s.len = LEN_L;
      }
      break;
    case 'q': case 'j': case 'z': case 't':
      ++j;
      s.len = LEN_LL;
      break;
    case 'L':
      ++j;
      s.len = LEN_BIG_L;
      break;
    default:
      break;
  }
  // The terminating NUL is no conversion either, so a format that ends early fails here and is
  // never read past its end.
  if (!is_conv(f[j])) return false;
  s.conv = f[j];
  s.end = j + 1;
  // "%%" is only a per-cent sign when nothing stands between the two.
  if (s.conv == '%' && s.end != i + 2) return false;
  return true;
}

// The text of a text argument, bounded by its length when it has one.
std::string text_of(const msg_arg& a) {
  if (!a.s) return {};
  if (a.len != static_cast<size_t>(-1)) return std::string(a.s, a.len);
  return a.s;
}

// Converting a double outside the range of long long is undefined in C++, so such values are
// pinned to the ends. The 9.2e18 bounds lie just inside the real limits, and NaN is tested first
// because it fails every comparison.
long long clamp_to_ll(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<long long>::max();
  if (d <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

// Text is read as a decimal number up to the first character that does not fit: "12ab" gives 12
// and "abc" gives 0.
long long as_signed(const msg_arg& a) {
  switch (a.kind) {
    case msg_arg::INT: case msg_arg::CHAR: return a.i;
    case msg_arg::UINT: return static_cast<long long>(a.u);
    case msg_arg::DOUBLE: return clamp_to_ll(a.d);
    case msg_arg::TEXT: return std::strtoll(text_of(a).c_str(), nullptr, 10);
  }
  return 0;
}

double as_double(const msg_arg& a) {
  switch (a.kind) {
    case msg_arg::INT: case msg_arg::CHAR: return static_cast<double>(a.i);
    case msg_arg::UINT: return static_cast<double>(a.u);
    case msg_arg::DOUBLE: return a.d;
    case msg_arg::TEXT: return std::strtod(text_of(a).c_str(), nullptr);
  }
  return 0;
}

unsigned long long as_unsigned(const msg_arg& a, length_t len) {
  unsigned long long v;
  bool small_negative = false;
  if (a.kind == msg_arg::UINT) {
    // Text without a minus sign is parsed as unsigned, which keeps values above the signed maximum
    // that as_signed would clamp.
    v = a.u;
  } else if (a.kind == msg_arg::TEXT && text_of(a).find('-') == std::string::npos) {
    v = std::strtoull(text_of(a).c_str(), nullptr, 10);
  } else {
    long long s = as_signed(a);
    v = static_cast<unsigned long long>(s);
    // Marks negatives that fit an int, so that a plain %x prints -1 as ffffffff rather than
    // sixteen f digits. With %lx the value keeps all 64 bits.
    small_negative = s < 0 && s >= std::numeric_limits<int>::min();
  }
  switch (len) {
    case LEN_H: return static_cast<unsigned short>(v);
    case LEN_HH: return static_cast<unsigned char>(v);
    case LEN_NONE: return small_negative ? static_cast<unsigned>(v) : v;  // as an int would print
    default: return v;
  }
}

// Lets %s take an argument of any kind: numbers are written in their natural form and a null text
// becomes "(null)".
std::string as_text(const msg_arg& a) {
  char buf[64];
  switch (a.kind) {
    case msg_arg::TEXT: return a.s ? text_of(a) : "(null)";
    case msg_arg::INT: std::snprintf(buf, sizeof buf, "%lld", a.i); return buf;
    case msg_arg::UINT: std::snprintf(buf, sizeof buf, "%llu", a.u); return buf;
    case msg_arg::DOUBLE: std::snprintf(buf, sizeof buf, "%g", a.d); return buf;
    case msg_arg::CHAR: return std::string(1, static_cast<char>(a.i));
  }
  return {};
}

// The flags C defines for a conversion; the others are dropped rather than passed on.
std::string flags_for(const std::string& flags, char conv) {
  const char* allowed = "-+ #0'";
  if (conv == 's' || conv == 'c') allowed = "-";
  else if (conv == 'd' || conv == 'i') allowed = "-+ 0'";
  else if (conv == 'u') allowed = "-0'";
  else if (conv == 'o' || conv == 'x' || conv == 'X') allowed = "-#0";
  // Keeps each flag once. A '-' in the format and another added by nls_format for a negative width
  // thus give a single '-', and the rebuilt specification stays short.
  std::string kept;
  for (char c : flags)
    if (std::strchr(allowed, c) && kept.find(c) == std::string::npos) kept += c;
  return kept;
}

// Renders one conversion with snprintf and a rebuilt, fully known specification.
void render(std::string& out, const conv_spec& s, int width, int prec, const msg_arg& a) {
  // The format's own length modifier is never copied: the value is narrowed first and then printed
  // at a fixed size. For "%-5hd" with 70000 the specification becomes "%-5lld" and the value 4464,
  // printed with one trailing space.
  const std::string flags = flags_for(s.flags, s.conv);
  std::string f = "%" + flags;
  if (width >= 0) f += std::to_string(width);
  if (prec >= 0) f += "." + std::to_string(prec);
  char buf[NLS_MAX_TEXT + 1];
  int r = 0;
  switch (s.conv) {
    case 'd': case 'i': {
      long long v = as_signed(a);
      if (s.len == LEN_H) v = static_cast<short>(v);
      if (s.len == LEN_HH) v = static_cast<signed char>(v);
      f += "lld";
      r = std::snprintf(buf, sizeof buf, f.c_str(), v);
      break;
    }
    case 'u': case 'o': case 'x': case 'X':
      // as_unsigned has already applied h or hh, so ll always matches the type passed.
      f += "ll";
      f += s.conv;
      r = std::snprintf(buf, sizeof buf, f.c_str(), as_unsigned(a, s.len));
      break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      // as_double returns a plain double, so an L in the format must be left out; passing it on
      // would make snprintf read a long double.
      f += s.conv;
      r = std::snprintf(buf, sizeof buf, f.c_str(), as_double(a));
      break;
    case 'c':
      if (a.kind == msg_arg::TEXT) {
        // A text stands for its first character (msgtext passes every operand as text).
        f = "%" + flags + (width >= 0 ? std::to_string(width) : "") + ".1s";
        r = std::snprintf(buf, sizeof buf, f.c_str(), text_of(a).c_str());
      } else {
        int ch = static_cast<unsigned char>(as_signed(a));
        // A zero character would put a NUL inside the message, so an empty string is printed
        // instead and the width still pads.
        if (ch == 0) {
          f += "s";
          r = std::snprintf(buf, sizeof buf, f.c_str(), "");
        } else {
          f += "c";
          r = std::snprintf(buf, sizeof buf, f.c_str(), ch);
        }
      }
      break;
    case 's': {
      std::string t = as_text(a);
      f += "s";
      r = std::snprintf(buf, sizeof buf, f.c_str(), t.c_str());
      break;
    }
    default:
      break;
  }
  // snprintf returns the length the full text would have had, not what fitted: a width of 2000
  // returns 2000 while buf holds 1023 characters. The minimum keeps the copy inside buf, and a
  // negative result adds nothing.
  if (r > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(r), NLS_MAX_TEXT));
}

// Cuts at the limit, never inside a multi-byte UTF-8 sequence.
void cut(std::string& out) {
  if (out.size() <= NLS_MAX_TEXT) return;
  size_t at = NLS_MAX_TEXT;
  // out[at] is the first byte to be dropped. While it is a continuation byte, the cut moves back
  // to the lead byte, so the whole character goes. With a three-byte character at 1022 to 1024,
  // the cut moves from 1023 to 1022.
  for (int k = 0; k < 3 && at > 0 && (static_cast<unsigned char>(out[at]) & 0xC0) == 0x80; ++k) --at;
  // Still on a continuation byte after three steps means this is not valid UTF-8, so the plain
  // limit is used.
  if ((static_cast<unsigned char>(out[at]) & 0xC0) == 0x80) at = NLS_MAX_TEXT;
  out.resize(at);
}

}  // namespace

std::string nls_format(const char* format, std::span<const msg_arg> args) {
  std::string out;
  if (!format) return out;
  size_t next = 0;
  size_t i = 0;
  // The size test only ends the work early; one long run of plain text or one conversion can still
  // pass the limit, which is why cut() runs at the end.
  while (format[i] && out.size() < NLS_MAX_TEXT) {
    if (format[i] != '%') {
      size_t j = i;
      while (format[j] && format[j] != '%') ++j;
      out.append(format + i, j - i);
      i = j;
      continue;
    }
    conv_spec s;
    if (!parse_spec(format, i, s)) {
      // Only the per-cent sign is consumed; what follows it is then read as ordinary text, so "%y"
      // comes out unchanged.
      out += '%';
      ++i;
      continue;
    }
    if (s.conv == '%') {
      out += '%';
      i = s.end;
      continue;
    }
    // Counts the star operands and the value together, so a conversion takes all its arguments or
    // none. With the single argument 7, "%*d %d" gives "%*d 7": the first needs two and is left as
    // written, the second takes the 7.
    size_t needed = (s.width_star ? 1 : 0) + (s.prec_star ? 1 : 0) + 1;
    if (s.conv == 'n' || next + needed > args.size()) {
      // Never honoured, or nothing was passed for it: the conversion stands as written.
      out.append(format + i, s.end - i);
      i = s.end;
      continue;
    }
    int width = s.width;
    int prec = s.prec;
    if (s.width_star) {
      long long w = as_signed(args[next++]);
      if (w < 0) {
        s.flags += '-';  // a negative width left-justifies
        // The limit is compared before the sign is changed, because negating the smallest long
        // long would overflow. A width of -10 becomes the '-' flag and 10.
        w = w < -MAX_FIELD ? MAX_FIELD : -w;
      }
      width = static_cast<int>(std::min<long long>(w, MAX_FIELD));
    }
    if (s.prec_star) {
      long long p = as_signed(args[next++]);
      // A negative precision counts as none given, as in C.
      prec = p < 0 ? -1 : static_cast<int>(std::min<long long>(p, MAX_FIELD));
    }
    render(out, s, width, prec, args[next++]);
    i = s.end;
  }
  cut(out);
  return out;
}

// nls_text compares these strings to decide whether a catalog text may replace the built-in one.
// "%-*s %d" gives "isi": the star, the text, the integer. A null format gives an empty string,
// which is a valid result and differs from none.
std::optional<std::string> nls_conversions(const char* format) {
  std::string classes;
  if (!format) return classes;
  for (size_t i = 0; format[i];) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    conv_spec s;
    // Stricter than nls_format, which prints a malformed conversion as text; here one is enough to
    // reject the format.
    if (!parse_spec(format, i, s) || s.conv == 'n') return std::nullopt;
    if (s.width_star) classes += 'i';
    if (s.prec_star) classes += 'i';
    switch (s.conv) {
      case '%': break;
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': classes += 'i'; break;
      case 'c': classes += 'c'; break;
      case 's': classes += 's'; break;
      default: classes += 'f'; break;
    }
    i = s.end;
  }
  return classes;
}

}  // namespace kv
