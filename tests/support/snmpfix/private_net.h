// Moves the calling (still single-threaded) test process into a network namespace of its own
// with only the loopback interface up: fixed ports can be reused by parallel test runs, and no
// datagram or name lookup can leave the machine. Children started afterwards share it.
#pragma once
#include <string>

namespace kvtest {

// True once the process is in its own namespace (idempotent); false with the reason otherwise.
bool enter_private_network(std::string* why = nullptr);

}  // namespace kvtest
