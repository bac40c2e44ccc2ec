// Notices of the network back ends: what happens to a job (interventions, failures, the printer's
// own responses) told to the job's user and to the administrator by terminal write or mail, kept
// in a log file, and echoed on standard error.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/lists.h"

namespace kv {

// Selector bits, one set for mail (-m) and one for terminal writes (-w).
constexpr int NOTICE_IR_USER = 1;
constexpr int NOTICE_IR_ADMIN = 2;
constexpr int NOTICE_RESP_USER = 4;
constexpr int NOTICE_RESP_ADMIN = 8;

// Notice kinds.
constexpr int NOTICE_INTERVENTION = 1;
constexpr int NOTICE_RESPONSE = 2;

struct notice_settings {
  std::string user;      // login name or name@host; may be empty
  std::string admin;
  std::string printer;   // the queue name, may be empty
  int mail = 0;          // selector bits
  int write = 0;
  std::string log_file;  // empty: none
  bool to_stderr = false;  // -r: intervention notices also on standard error
};

// The one notice state of a back end.
struct notice_state {
  notice_settings settings;
  std::optional<string_array> responses;  // only when a selector asks for responses
  std::FILE* log = nullptr;
};
notice_state& notices();

// Why a selector argument was refused: the message (69, 52, 71 or 22) and what it names.
struct selector_error {
  int message = 0;
  char letter = 0;     // 69, 71
  std::string rest;    // 22
};
// Parses a selector argument ("iu", "lua", "ilau", ...) and adds its bits; none when accepted.
std::optional<selector_error> notice_selectors(std::string_view arg, int& bits);
// Prints the selector error on standard output as the options do.
void print_selector_error(const selector_error& e, std::string_view arg);

// The ids at start; children switch to one or the other.
void save_ids();
void use_real_ids();
void use_effective_ids();

// The header line of a notice: message 37 (time) or, with a printer name, 38.
std::string notice_header();
// ctime of now without its newline.
std::string notice_time();

void open_notice_log();
void dispatch_notice(int kind, const string_array& lines);
void close_notice_log();

int notify_user(const std::string& address, const string_array& lines);
int mail_notice(const std::string& address, const string_array& lines);
int write_to_user_tty(const std::string& user, const string_array& lines);
int write_to_terminal(const std::string& path, const string_array& lines);
int write_to_console(const string_array& lines);
// "/dev/" + line of the user's login record; "" when the user has none; none when the login
// records cannot be read.
std::optional<std::string> find_user_tty(const std::string& user);

// A mail address that may be handed to the mailer: not empty, no leading '-', no blanks or
// control characters.
bool mail_address_ok(std::string_view address);
// Control characters other than newline and tab shown as '^' + letter: outside text never acts
// on a terminal or a mail header.
std::string safe_text(std::string_view s);

// The trace stream of a back end: the log file when open, else standard error; null when the
// trace is off.
std::FILE* backend_trace();
void set_backend_trace(bool on);

namespace detail {
void notices_reset_for_tests();
}

}  // namespace kv
