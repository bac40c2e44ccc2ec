// The personalities: the program-name table, the choice by program name, the option search that
// every part of the program uses, the tools' entry points, the printer options and the printer
// address syntax.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv {

constexpr int PROG_KESTROVANE = 0;
constexpr int PROG_LSVTRPRT = 1;
constexpr int PROG_CHVTRPRT = 2;
constexpr int PROG_VTRPRT = 3;
constexpr int PROG_MKVTRDEV = 4;
constexpr int PROG_CHVTRDEV = 5;
constexpr int PROG_LSVTRDEV = 6;
constexpr int PROG_RMVTRDEV = 7;
constexpr int PROG_MKVTRQUE = 8;
constexpr int PROG_CHVTRQUE = 9;
constexpr int PROG_LSVTRQUE = 10;
constexpr int PROG_RMVTRQUE = 11;
constexpr int PROG_MKBOOTP = 12;
constexpr int PROGRAM_SLOTS = 17;

// The 17 slots (13-15 empty, 16 the version); filled on first use.
const char* const* program_names();
void fill_program_names();
// The index of a name among slots 0..15, or -1.
int program_by_name(std::string_view name);
// Chooses the personality from argv[0] (a leading 'x' asks for X). An unknown name: message 384
// and the end of the program with -1.
void select_program(char** argv);

// ---- the option search -------------------------------------------------------------------------
// The first argument from index 1 on that begins with the flag, or -1.
int find_option(int* argc, char** argv, std::string_view flag);
// The option's value, the option (and a separate value) taken out; none when it has no value.
std::optional<std::string> take_option_value(int* argc, char** argv, std::string_view flag);
std::optional<std::string> peek_option_value(int* argc, char** argv, std::string_view flag);
void remove_arguments(int* argc, char** argv, int index, int count);

// ---- tool entry points --------------------------------------------------------------------------
void mkvtrdev_main(int* argc, char** argv);
void mkvtrque_main(int* argc, char** argv);
void rmvtrdev_main(int* argc, char** argv);
void rmvtrque_main(int* argc, char** argv);
void chvtrque_main(int* argc, char** argv);
void chvtrdev_main(int* argc, char** argv);
void lsvtrque_main(int* argc, char** argv);
void lsvtrdev_main(int* argc, char** argv);
void mkbootp_main(int* argc, char** argv);
void chvtrprt_main(int* argc, char** argv);
void lsvtrprt_main(int* argc, char** argv);

// ---- printer addresses ---------------------------------------------------------------------------
// host[:port][:read community[:write community[:name]]]
struct printer_address {
  std::string host;  // with ":port" when a port field was given
  std::string read_community;
  std::string write_community;
  std::optional<std::string> name;
};
constexpr size_t COMMUNITY_MAX = 80;
// The default community of printers named without one.
const char* default_community();
printer_address parse_printer_address(std::string_view text);

}  // namespace kv
