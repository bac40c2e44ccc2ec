// The two notations of printer codes that are resolved on the way to the printer:
// ${N} stands for the single byte N, and $${expression} for the value of an arithmetic
// expression over option values (the caller cuts the expression out and hands it here).
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Longest name or number the calculator accepts.
constexpr std::size_t CODE_TOKEN_LIMIT = 200;

// The bytes a code text stands for. "${" followed by one or two digits, or by three digits
// from 100 to 255, and "}" becomes that one byte (${0} a NUL); every other character,
// including the '$' of an escape that does not qualify, is copied unchanged.
std::string expand_codes(std::string_view text);

// Writes the bytes of a code text to standard output (descriptor 1), all of them before it
// returns, so that they stay in order with whatever the caller writes there next.
// 0, or -1 when the write failed (errno tells why).
int write_codes(std::string_view text);

// The stored value of an option, "" when it has none.
using option_lookup = std::function<std::string(std::string_view name)>;

constexpr int CALC_OK = 0;         // an expression was read; value and text are set
constexpr int CALC_FAILED = 1;     // syntax error, or a result that is not a finite number
constexpr int CALC_TOO_LONG = 2;   // a name or number longer than CODE_TOKEN_LIMIT

struct calc_outcome {
  int status = CALC_FAILED;
  double value = 0;
  std::string text;         // the value printed like "%g" (always with a '.'), only with CALC_OK
  std::string diagnostics;  // lines meant for standard error, in the order they arose
};

// Evaluates one expression: numbers, option names (the integer their value begins with, 0
// when none), + - * / (left-associative), unary minus, parentheses; blanks and tabs are
// skipped and "}" ends the input. Division by zero gives the left operand and the line
// "divide by zero". No output, no exit: the caller decides what to do with the outcome.
calc_outcome calc_evaluate(std::string_view expression, const option_lookup& options);

// The program's calculator: evaluates, writes the diagnostics to standard error and keeps
// the result text for calc_result(). 0 when an expression was read, 1 when not (then there
// is no result text, never the one of an earlier expression). A token over the limit
// writes "Input string too long, limit 200" to standard error and ends the program with 1.
int calc_parse(std::string_view expression, const option_lookup& options);
const std::optional<std::string>& calc_result();

}  // namespace kv
