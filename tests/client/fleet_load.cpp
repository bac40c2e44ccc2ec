#include "fleet_load.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>

#include "admin/hooks_admin.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "client/io.h"
#include "client/requests.h"
#include "client/transport.h"
#include "client/types.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "test_hooks.h"

#if defined(__SANITIZE_ADDRESS__)
#define FLEET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLEET_ASAN 1
#endif
#endif
#ifdef FLEET_ASAN
// From the sanitizer runtime; its header does not come with every compiler.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fleet {

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

observed& obs() {
  static observed o;
  return o;
}

// Between the library and the dispatcher: notes what a status registration brings.
void observe(const kv_event* ev, kv_user_data number) {
  auto& o = obs();
  if (ev && number > 0) {
    if (o.values.size() <= static_cast<size_t>(number)) o.values.resize(static_cast<size_t>(number) + 1);
    if (ev->kind == KV_EV_STATUS) o.values[static_cast<size_t>(number)].push_back(ev->status.value.value_or(0xFFFF));
  }
  if (ev && ev->kind == KV_EV_ERROR) ++o.errors;
  kvCallback(ev, number);
}

}  // namespace

std::string scenario(int n, int pushes, int step_ms) {
  std::string s;
  s.reserve(static_cast<size_t>(n) * (120 + 48 * static_cast<size_t>(pushes)));
  for (int i = 0; i < n; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "printer p%d adapter 3:10.%d.%d.%d name \"p%d\" desc \"Fleet printer\" features 0x80\n", i,
                  10 + i / 65536, (i / 256) % 256, i % 256, i);
    s += line;
    for (int k = 1; k <= pushes; ++k) {
      std::snprintf(line, sizeof line, "script p%d after %d status kind 1 state 0 value %d\n", i, k * step_ms, k);
      s += line;
    }
  }
  return s;
}

const observed& seen() { return obs(); }

void prepare(const std::string& lock_dir) {
  kvtest::reset_hooks();
  detail::reset_printerlist_for_tests();
  detail::reset_printer_addr_for_tests();
  detail::reset_status_model_for_tests();
  detail::reset_prtengine_for_tests();
  detail::transport_reset_for_tests();
  detail::requests_reset_for_tests();
  // The fleet's addresses are invented: they are never looked up, only shown as dotted text.
  detail::set_host_resolver(host_resolver{[](std::string_view) -> std::optional<resolved_host> { return std::nullopt; },
                                          [](const std::array<uint8_t, 4>&) -> std::optional<resolved_host> {
                                            return std::nullopt;
                                          }});
  set_program(PROG_KESTROVANE);
  bind_printer_parts();
  request_builders().register_status = [](const kv_adapter& a, kv_callback, kv_user_data d) {
    return kv_register_status(a, observe, d);
  };
  printer_io().lock_dir = lock_dir;
  init_printer_lists();
  kvtest::hooks().printers = bound_printer_list();
  kvtest::hooks().current = bound_current_printers();
  obs() = observed{};
}

bool connect(const std::string& address) { return kv_open_server(address.c_str(), 0, nullptr) == 1; }

int known_printers() { return getPrinterList() ? getPrinterList()->size() : 0; }

int printers_with_status() {
  int n = 0;
  const auto& v = obs().values;
  for (int number = 1; number <= known_printers(); ++number)
    if (static_cast<size_t>(number) < v.size() && !v[static_cast<size_t>(number)].empty()) ++n;
  return n;
}

void pump(int ms, bool (*done)()) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done && done()) return;
    // As the front ends wait: on the socket, at most until the next protocol deadline.
    kv_select(-1, 0, 20000);
  }
}

bool load(int seconds) {
  // In the management program's order: the server's list, the printer options (no -h, -v or
  // -G: every known printer is on show), then every entry.
  loadServerPrinterList();
  const int n = known_printers();
  if (n == 0) return false;
  char name[] = "kestrovane";
  char* argv[] = {name, nullptr};
  int argc = 1;
  if (parts().apply_printer_options) parts().apply_printer_options(&argc, argv);
  readAllPrinterEntries();
  pump(seconds * 1000, [] { return printers_with_status() >= known_printers(); });
  return printers_with_status() >= n;
}

size_t heap_in_use() {
#ifdef FLEET_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

void finish() {
  kv_socket_close();
  detail::reset_printerlist_for_tests();
  detail::transport_reset_for_tests();
  detail::requests_reset_for_tests();
  detail::set_host_resolver({});
}

}  // namespace fleet
