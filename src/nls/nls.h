// Numbered messages: the built-in table, the message catalog and safe formatting.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kv {

constexpr int NLS_FIRST = 1;
constexpr int NLS_LAST = 2901;
constexpr size_t NLS_MAX_TEXT = 1023;  // a formatted message is cut here

struct msg_entry {
  const char* key;   // nullptr for an empty slot
  const char* text;  // built-in default, a printf format
};

// One argument of a message, typed so that the formatter never reads what was not passed.
struct msg_arg {
  enum kind_t { INT, UINT, DOUBLE, TEXT, CHAR } kind;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  const char* s = nullptr;
  size_t len = static_cast<size_t>(-1);  // length of s when it is not NUL-terminated

  msg_arg(int v) : kind(INT), i(v) {}
  msg_arg(long v) : kind(INT), i(v) {}
  msg_arg(long long v) : kind(INT), i(v) {}
  msg_arg(unsigned v) : kind(UINT), u(v) {}
  msg_arg(unsigned long v) : kind(UINT), u(v) {}
  msg_arg(unsigned long long v) : kind(UINT), u(v) {}
  msg_arg(double v) : kind(DOUBLE), d(v) {}
  msg_arg(char v) : kind(CHAR), i(static_cast<unsigned char>(v)) {}
  msg_arg(const char* v) : kind(TEXT), s(v) {}
  msg_arg(const std::string& v) : kind(TEXT), s(v.c_str()) {}
  msg_arg(std::string_view v) : kind(TEXT), s(v.data()), len(v.size()) {}
};

// Catalog and table. nls_open_catalog fills the table and, the first time only, opens the
// catalog of the language: 1 when it is open, else 0 (message 2 shown once when report is set).
int nls_open_catalog(int report);
void nls_close_catalog();
void nls_set_catalog(int state);  // 0 forget, -1 mark failed; only nls_open_catalog opens one
int nls_get_catalog();            // 0 not tried, -1 failed, 1 open
void nls_init_table();
void nls_clear_table();
const msg_entry* nls_table();  // 2902 entries indexed by number
const char* nls_default_text(int n);  // "" for an empty slot or a number out of range
const char* nls_key(int n);           // "" likewise
int nls_number_by_name(std::string_view key);   // first match, 0 when none
int nls_number_by_text(std::string_view text);  // first built-in text that equals, 0 when none
// LANG, else LC_MESSAGES, else "C"; "C" for an empty or unsafe value and when set-user-ID.
const std::string& nls_language();
// <root>/usr/kestrovane/etc/catalogs/<language>/Kestrovane.cat
std::string nls_catalog_path();
// Null-tolerant helpers: a null text sorts after every text; two nulls are equal.
int nls_strcmp(const char* a, const char* b);
size_t nls_strlen(const char* s);

// Formats printf-style `format` with typed arguments: bounded to NLS_MAX_TEXT, %n never
// honoured, a conversion without an argument printed as it stands.
std::string nls_format(const char* format, std::span<const msg_arg> args);
// The argument classes a format takes, one letter per argument ('i' integer, 'c' character,
// 'f' floating, 's' text); none when it holds %n or a malformed conversion.
std::optional<std::string> nls_conversions(const char* format);
// The unformatted text of message n: the catalog's when it is open, holds a non-empty text
// and that text takes the same arguments, else the built-in one.
const char* nls_text(int n);

// The text of message n in the current language (catalog text only when its conversions match
// the built-in text's), formatted with the arguments.
std::string nls_vmessage(int n, std::span<const msg_arg> args);
template <class... A>
std::string nls_message(int n, const A&... a) {
  const msg_arg args[] = {msg_arg(a)..., msg_arg(0)};
  return nls_vmessage(n, std::span<const msg_arg>(args, sizeof...(A)));
}

// Formats message n and hands it to the program's show_message hook.
void nls_vreport(int n, int type, const char* code, const char* detail, std::span<const msg_arg> args);
template <class... A>
void nls_report(int n, int type, const char* code, const char* detail, const A&... a) {
  const msg_arg args[] = {msg_arg(a)..., msg_arg(0)};
  nls_vreport(n, type, code, detail, std::span<const msg_arg>(args, sizeof...(A)));
}

// Formats message n and writes the text unchanged to a stream (stdout for nls_printf).
void nls_vfprintf(std::FILE* stream, int n, std::span<const msg_arg> args);
template <class... A>
void nls_fprintf(std::FILE* stream, int n, const A&... a) {
  const msg_arg args[] = {msg_arg(a)..., msg_arg(0)};
  nls_vfprintf(stream, n, std::span<const msg_arg>(args, sizeof...(A)));
}
template <class... A>
void nls_printf(int n, const A&... a) {
  nls_fprintf(stdout, n, a...);
}

// Message references "MSG#" + 2..4 digits inside data files.
const char* nls_reference_prefix();
int nls_reference_number(std::string_view text);
// The referenced message's text (formatted without arguments), or the text itself.
std::string nls_resolve_reference(std::string_view text);

namespace detail {
// Tests only: forget the cached language and catalog state.
void nls_reset_for_tests();
}  // namespace detail

}  // namespace kv
