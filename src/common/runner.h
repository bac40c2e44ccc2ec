// Running outside programs and collecting their output, without a shell.
//
// A command format is split into words the way the shell splits a simple command: blanks separate
// words, '...' and "..." runs and backslash escapes are quoting, and the quotes are removed. Each
// "%s" is then replaced inside its word by the next argument, so an argument never adds, removes
// or splits a word and is never interpreted. Any other per-cent conversion is dropped without
// taking an argument. A trailing " 2>&1" is not needed: standard output and standard error are
// always collected together. A format that asks for anything only a shell can do (pipes, lists,
// redirections, expansions) is refused.
#pragma once
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/lists.h"

namespace kv {

// Longest command line accepted, counted as the shell line " 2>&1" included; longer ones are
// refused, never cut.
constexpr size_t RUN_MAX_COMMAND = 1023;
// Output lines are collected in pieces of at most this many characters, newline kept.
constexpr size_t RUN_MAX_PIECE = 1023;

// Builds the command from the format and arguments, runs it and puts its output lines into a new
// array in `out`. 0, or -1 (with an empty array) when the command cannot be started: a refused
// format, a command line that is too long, or a program that cannot be executed. The program's
// exit status is not examined.
int run_command(std::string_view format, std::span<const std::string_view> args, string_array_ptr& out);
int run_command(std::string_view format, std::initializer_list<std::string_view> args,
                string_array_ptr& out);

// As run_command, and also gives the program's exit status (the exit code, or 128 + the number of
// the signal that ended it; -1 when it could not be had). `status` is -1 when the result is -1.
int run_command_status(std::string_view format, std::span<const std::string_view> args,
                       string_array_ptr& out, int& status);
int run_command_status(std::string_view format, std::initializer_list<std::string_view> args,
                       string_array_ptr& out, int& status);

// Runs a complete command line (split as above, no conversions) and collects its output as
// run_command does.
int popen_lines(std::string_view command, string_array_ptr& out);

// Splits a format into the words of the command, with the arguments in place. False when the
// format is refused or the line is longer than RUN_MAX_COMMAND.
bool split_command(std::string_view format, std::span<const std::string_view> args,
                   std::vector<std::string>& words);

// In-process stand-ins for the directory listing, file copy and line search the programs used to
// run as commands.

// The names in a directory, sorted ascending by strcmp, without newlines. Names beginning with
// '.' only with `all` (then "." and ".." too). 0, or -1 when the directory cannot be read.
int list_directory(const std::string& path, bool all, string_array_ptr& out);
// Copies a regular file. The copy is written beside the destination and renamed over it, so the
// destination is either the old file or the complete copy. An existing destination keeps its
// permission bits; a new one gets the source's less the umask. 0, or -1 when the source cannot be
// read or the copy cannot be written.
int copy_file(const std::string& source, const std::string& destination);
// The lines of a file that contain `text`, newline kept. 0, or -1 when the file cannot be read.
int search_lines(const std::string& path, std::string_view text, string_array_ptr& out);

}  // namespace kv
