// Byte escapes and computed values in printer codes, with the expression calculator.
#include "printpath/escapes.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of a byte escape starting at text[i] ("${" digits "}"), 0 when there is none;
// the byte itself goes to *byte.
std::size_t byte_escape_at(std::string_view text, std::size_t i, unsigned char* byte) {
  if (text.compare(i, 2, "${") != 0) return 0;
  std::size_t j = i + 2, digits = 0;
  unsigned value = 0;
  while (j < text.size() && is_digit(text[j]) && digits < 4) {
    value = value * 10 + static_cast<unsigned>(text[j] - '0');
    ++j;
    ++digits;
  }
  if (digits == 0 || digits > 3 || j >= text.size() || text[j] != '}') return 0;
  // Three digits only spell 100..255, so ${099} and ${256} stay text.
  if (digits == 3 && (value < 100 || value > 255)) return 0;
  *byte = static_cast<unsigned char>(value);
  return j + 1 - i;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// atoi without its undefined overflow: leading white space, a sign, digits; saturates.
int leading_int(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// "%g" in the C locale: a printer code wants '.' whatever the job's locale is.
std::string format_g(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

enum token_kind { T_END, T_NUMBER, T_NAME, T_CHAR, T_TOO_LONG };

struct token {
  token_kind kind = T_END;
  char ch = 0;
  std::string_view text;
};

struct scanner {
  std::string_view in;
  std::size_t pos = 0;

  token next() {
    while (pos < in.size() && (in[pos] == ' ' || in[pos] == '\t')) ++pos;
    token t;
    if (pos >= in.size() || in[pos] == '}') return t;
    std::size_t start = pos;
    char c = in[pos];
    if (is_digit(c) || (c == '.' && pos + 1 < in.size() && is_digit(in[pos + 1]))) {
      while (pos < in.size() && is_digit(in[pos])) ++pos;
      // A point belongs to the number only with digits after it: "5." is 5 and '.'.
      if (pos + 1 < in.size() && in[pos] == '.' && is_digit(in[pos + 1])) {
        ++pos;
        while (pos < in.size() && is_digit(in[pos])) ++pos;
      }
      t.kind = T_NUMBER;
    } else if (is_letter(c)) {
      while (pos < in.size() && (is_letter(in[pos]) || is_digit(in[pos]) || in[pos] == '_' || in[pos] == '-'))
        ++pos;
      t.kind = T_NAME;
    } else {
      ++pos;
      t.kind = T_CHAR;
      t.ch = c;
      return t;
    }
    t.text = in.substr(start, pos - start);
    if (t.text.size() > CODE_TOKEN_LIMIT) t.kind = T_TOO_LONG;
    return t;
  }
};

double number_value(std::string_view text) {
  // The scanner only lets digits and one inner point through, and at most 200 of them,
  // which a double always holds.
  std::string digits = text.front() == '.' ? "0" + std::string(text) : std::string(text);
  double v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
  return v;
}

int precedence(char op) {
  switch (op) {
    case '+': case '-': return 1;
    case '*': case '/': return 2;
    case 'u': return 3;  // unary minus binds tightest
    default: return 0;
  }
}

// Applies the operator on top of the stack to the values on top of theirs.
void reduce(std::vector<char>& ops, std::vector<double>& values, std::string& diagnostics) {
  char op = ops.back();
  ops.pop_back();
  if (op == 'u') {
    values.back() = -values.back();
    return;
  }
  double right = values.back();
  values.pop_back();
  double& left = values.back();
  switch (op) {
    case '+': left += right; break;
    case '-': left -= right; break;
    case '*': left *= right; break;
    case '/':
      if (right == 0) diagnostics += "divide by zero\n";  // the quotient is the left operand
      else left /= right;
      break;
  }
}

}  // namespace

std::string expand_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char byte;
    if (std::size_t n = byte_escape_at(text, i, &byte)) {
      out.push_back(static_cast<char>(byte));
      i += n;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

int write_codes(std::string_view text) {
  std::string bytes = expand_codes(text);
  return write_all(1, bytes.data(), bytes.size()) ? 0 : -1;
}

calc_outcome calc_evaluate(std::string_view expression, const option_lookup& options) {
  calc_outcome out;
  scanner sc{expression};
  // Both stacks grow with the input, one entry per token at most, so nesting has no limit
  // other than the length of the text.
  std::vector<char> ops;
  std::vector<double> values;
  bool want_operand = true;
  auto syntax_error = [&out]() -> calc_outcome& {
    out.diagnostics += "Syntax error\n";
    out.status = CALC_FAILED;
    return out;
  };
  for (;;) {
    token t = sc.next();
    if (t.kind == T_TOO_LONG) {
      out.status = CALC_TOO_LONG;
      return out;
    }
    if (want_operand) {
      if (t.kind == T_NUMBER) {
        values.push_back(number_value(t.text));
        want_operand = false;
      } else if (t.kind == T_NAME) {
        values.push_back(options ? leading_int(options(t.text)) : 0);
        want_operand = false;
      } else if (t.kind == T_CHAR && (t.ch == '-' || t.ch == '(')) {
        ops.push_back(t.ch == '-' ? 'u' : '(');
      } else {
        return syntax_error();
      }
      continue;
    }
    if (t.kind == T_CHAR && (t.ch == '+' || t.ch == '-' || t.ch == '*' || t.ch == '/')) {
      while (!ops.empty() && precedence(ops.back()) >= precedence(t.ch)) reduce(ops, values, out.diagnostics);
      ops.push_back(t.ch);
      want_operand = true;
    } else if (t.kind == T_CHAR && t.ch == ')') {
      while (!ops.empty() && ops.back() != '(') reduce(ops, values, out.diagnostics);
      if (ops.empty()) return syntax_error();
      ops.pop_back();
    } else if (t.kind == T_END) {
      while (!ops.empty()) {
        if (ops.back() == '(') return syntax_error();
        reduce(ops, values, out.diagnostics);
      }
      break;
    } else {
      return syntax_error();
    }
  }
  out.value = values.back();
  if (!std::isfinite(out.value)) {
    // Only overflow gets here; "inf" or "nan" inside a printer command would be garbage.
    out.diagnostics += "Result out of range\n";
    out.status = CALC_FAILED;
    return out;
  }
  out.text = format_g(out.value);
  out.status = CALC_OK;
  return out;
}

namespace {
std::optional<std::string>& result_slot() {
  static std::optional<std::string> result;
  return result;
}
}  // namespace

int calc_parse(std::string_view expression, const option_lookup& options) {
  calc_outcome out = calc_evaluate(expression, options);
  result_slot().reset();
  // Standard output carries the print data, so every report goes to standard error.
  std::fputs(out.diagnostics.c_str(), stderr);
  if (out.status == CALC_TOO_LONG) {
    std::fprintf(stderr, "Input string too long, limit %d\n", static_cast<int>(CODE_TOKEN_LIMIT));
    std::exit(1);
  }
  if (out.status != CALC_OK) return 1;
  result_slot() = std::move(out.text);
  return 0;
}

const std::optional<std::string>& calc_result() { return result_slot(); }

}  // namespace kv
