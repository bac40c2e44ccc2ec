// The serial and parallel back ends: a job copied to a printer on a local port, with the port
// locked for the whole job so that queues sharing it take turns.
#pragma once
#include <termios.h>

#include <optional>
#include <string_view>

namespace kv {

// The terminal speed code of a baud rate of the table (50 to 38400); none for any other rate.
std::optional<speed_t> baud_code(long rate);

enum class parity_kind { keep, none, even, odd, ignore };
// "none", "even", "odd" or "ignore"; none for any other word.
std::optional<parity_kind> parity_from(std::string_view word);

// The serial settings of a job applied to the port's present ones: character size, parity, no
// output or local processing, the flow control of `protocol` ("xon_xoff", "dtr" or anything
// else) and the speed for both directions.
termios make_termios(const termios& current, int data_bits, parity_kind parity, std::string_view protocol,
                     speed_t speed);

// The whole programs; each returns only by ending the process.
int ttyfeed_main(int argc, char** argv);
int lptfeed_main(int argc, char** argv);

}  // namespace kv
