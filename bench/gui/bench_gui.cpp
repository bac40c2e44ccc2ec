// The management window against the character front end on the same fleet of the simulated
// server: the time from the start to the full list, the time from a pushed status change to the
// repainted row, the client's memory and (X only) the windows the client holds on the X server.
//
//   bench_gui x N      the Motif window, built in this process on a private Xvfb
//   bench_gui char N   kvterm's printer list on a pseudo-terminal
//
// Each prints one line "MODE N load_ms push_ms rss_kb windows"; run.sh prints the ratios.
#include <X11/Intrinsic.h>
#include <Xm/Xm.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "admin/display.h"
#include "admin/hooks_admin.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "client/io.h"
#include "client/requests.h"
#include "definitions/printer_addr.h"
#include "definitions/status_model.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "private_net.h"
#include "pty_session.h"
#include "simserver_client.h"
#include "test_hooks.h"
#include "test_root.h"
#include "xharness.h"
#include "xui/mainwindow.h"
#include "xui/poll.h"
#include "xui/xapp.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string fleet(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "printer p%04d adapter 1:10.%d.%d.%d:1 name p%04d desc \"Laser %d\" model 8 type 2 features 0x11ff\n",
                  i, 20 + i / 62500, (i / 250) % 250, i % 250 + 1, i, i);
    s += line;
  }
  return s;
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return -1;
}

// The child of this process running `name`.
pid_t child_named(const std::string& name) {
  DIR* d = opendir("/proc");
  if (!d) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(d)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
    if (ppid == getpid() && stat.substr(open + 1, close - open - 1) == name) found = pid;
  }
  closedir(d);
  return found;
}

// Windows of the client whose resources carry `base`, below w.
int count_windows(Display* dpy, Window w, XID base, XID mask) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return 0;
  int total = (w & ~mask) == base ? 1 : 0;
  for (unsigned i = 0; i < n; ++i) total += count_windows(dpy, kids[i], base, mask);
  if (kids) XFree(kids);
  return total;
}

// Pushes a change to p0001 once the front end has registered it for status; false when it never does.
bool push_change(kvtest::SimServer& sim) {
  for (int i = 0; i < 500; ++i) {
    if (sim.command("push status p0001 kind 1 state 0 value 1").rfind("ok", 0) == 0) return true;
    usleep(20000);
  }
  return false;
}

int run_x(int n, kvtest::SimServer& sim) {
  kvtest::Xvfb server;
  if (!server.ok()) {
    std::fprintf(stderr, "no Xvfb: %s\n", server.error().c_str());
    return 1;
  }
  std::vector<std::string> args = {"kestrovane"};
  std::vector<char*> argv = {args[0].data(), nullptr};
  int argc = 1;
  const Clock::time_point start = Clock::now();
  kv::fill_program_names();
  kv::select_program(argv.data());
  kv::start_x_toolkit(&argc, argv.data());
  kv::set_program(kv::PROG_KESTROVANE);
  kv::read_status_defs();
  std::string version;
  if (kv::kv_open_server(sim.address().c_str(), 0, &version) != 1 || kv::kv_get_tag_definitions() != 1) {
    std::fprintf(stderr, "no server\n");
    return 1;
  }
  if (std::getenv("KV_BENCH_RCVBUF")) {
    int size = std::atoi(std::getenv("KV_BENCH_RCVBUF"));
    setsockopt(kv::kv_get_io().socket_fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  kv::bind_printer_parts();
  kv::init_printer_lists();
  kvtest::hooks().printers = kv::bound_printer_list();
  kvtest::hooks().current = kv::bound_current_printers();
  kvtest::hooks().on_restart_polling = [] { kv::pollServer(1); };
  kv::bind_main_window();
  kv::setDisplayKind(kv::DISPLAY_X);
  kv::setStartDisplayKind(kv::DISPLAY_X);
  kv::setXRequested(1);
  kv::loadServerPrinterList();
  kv::apply_printer_options(&argc, argv.data());
  kv::buildMainWindow(argc, argv.data());
  kv::readAllPrinterEntries();
  kv::processServerEvents();
  auto rows = [] {
    int r = 0;
    if (const kv::ptr_list* l = kv::getPrinterList())
      for (int32_t i = 0; i < l->size(); ++i)
        if (kv::printer_record* p = kv::printer_of(l->at(i)); p && kv::find_printer_row(p->number)) ++r;
    return r;
  };
  XtAppContext app = kv::getAppContext();
  if (!kvtest::pump_until(app, [&] { return rows() == n && kv::getListShown(); }, 900s)) {
    std::fprintf(stderr, "the list never completed (%d rows)\n", rows());
    return 1;
  }
  const double load = ms_since(start);
  if (std::getenv("KV_BENCH_VERBOSE"))
    std::fprintf(stderr, "server resent %llu fragments, %llu FINs\n",
                 static_cast<unsigned long long>(sim.counter("retransmits")),
                 static_cast<unsigned long long>(sim.counter("fin.resent")));
  kv::printer_record* first = nullptr;
  for (int32_t i = 0; i < kv::getPrinterList()->size(); ++i)
    if (kv::printer_display_name(kv::printer_of(kv::getPrinterList()->at(i))) == "p0001")
      first = kv::printer_of(kv::getPrinterList()->at(i));
  const kv::row_entry* row = first ? kv::find_printer_row(first->number) : nullptr;
  if (!row) return 1;
  const std::string before = kvtest::label_text(row->text_button);
  // Above 3000 rows a change waits for the throttle's window: that is part of what is measured.
  if (!push_change(sim)) return 1;
  const Clock::time_point push = Clock::now();
  if (!kvtest::pump_until(app, [&] { return kvtest::label_text(row->text_button) != before; }, 60s)) return 1;
  const double repaint = ms_since(push);
  kvtest::pump(app, 50ms);
  Display* dpy = kv::getXDisplay();
  // The X server's default split of a resource id: the low 21 bits within a client.
  const XID mask = 0x1FFFFF;
  const int windows = count_windows(dpy, DefaultRootWindow(dpy), XtWindow(kv::getMainShell()) & ~mask, mask);
  std::printf("x %d %.1f %.1f %ld %d\n", n, load, repaint, rss_kb(getpid()), windows);
  return 0;
}

int run_char(int n, kvtest::SimServer& sim, const std::string& root) {
  kvtest::PtyOptions o;
  o.program = kvtest::stage_bin("kvterm");
  o.argv = {"kestrovane", "-S", sim.address()};
  o.env = {"LANG=C", "KV_ROOT=" + root};
  o.rows = 40;
  o.cols = 100;
  const Clock::time_point start = Clock::now();
  kvtest::PtySession s(o);
  bool ok = s.wait_for([&](const kvtest::ScreenModel& m) {
    const std::string t = m.text();
    if (t.find("Press Any Key") != std::string::npos) s.send("x");
    return t.find("p0001") != std::string::npos && t.find("Choice:") != std::string::npos;
  }, 900s);
  if (!ok) {
    std::fprintf(stderr, "the character list never came\n");
    return 1;
  }
  // The list is drawn while the entries arrive; it is full once every printer is registered and
  // the first status of each has been sent.
  const auto deadline = Clock::now() + 900s;
  while ((sim.counter("req.3.5") < static_cast<uint64_t>(n) || sim.counter("replies.done") < static_cast<uint64_t>(2 * n)) &&
         Clock::now() < deadline)
    s.drain(20ms);
  s.drain(50ms);
  const double load = ms_since(start) - 50;
  if (!push_change(sim)) return 1;
  const Clock::time_point push = Clock::now();
  if (!s.wait_for_text("Printer Offline", 60s)) return 1;
  const double repaint = ms_since(push);
  std::printf("char %d %.1f %.1f %ld 0\n", n, load, repaint, rss_kb(child_named("kvterm")));
  s.send("e\r");
  s.wait_exit(10s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_gui x|char N\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int n = std::atoi(argv[2]);
  // Both front ends look printer addresses up; only loopback exists in here.
  std::string why;
  if (!kvtest::enter_private_network(&why)) {
    std::fprintf(stderr, "bench_gui needs a network namespace of its own (%s)\n", why.c_str());
    return 1;
  }
  int rc = 1;
  {
    kvtest::TestRoot root(true);
    kvtest::SimServerOptions so;
    so.scenario_text = fleet(n);
    kvtest::SimServer sim(so);
    rc = mode == "x" ? run_x(n, sim) : run_char(n, sim, root.path());
    std::fflush(stdout);
  }
  // The toolkit's state is not torn down: the process ends here.
  _exit(rc);
}
