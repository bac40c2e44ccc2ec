// Starts a fake print server for a test on a loopback address and reads what it recorded.
#include "fakeprinter_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "simserver_client.h"
#include "test_root.h"

namespace kvtest {

// Runs a print server as a child process and learns about its work through the files it writes in
// a temporary directory. The constructor turns the options into arguments, forks, and blocks until
// the child prints its ready line, so the ports can be connected to once it returns. The queries
// then read the event log and the recordings from disk on each call, while the server may still be
// writing. The destructor ends the child before it removes the directory.
FakePrinter::FakePrinter(FakePrinterOptions o) {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/kvfakeprn.XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("fakeprinter: mkdtemp failed");
  dir_ = tmpl;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string a = fresh_loopback_address();
    std::vector<std::string> args = {test_bin("kvfakeprinter"), "-a", a, "-d", dir_};
    std::string ports;
    for (int p : o.ports) ports += (ports.empty() ? "" : ",") + std::to_string(p);
    args.insert(args.end(), {"-P", ports});
    if (o.job_id >= 0) args.insert(args.end(), {"-j", std::to_string(o.job_id)});
    if (o.header) args.push_back("-H");
    if (!o.response_hex.empty()) args.insert(args.end(), {"-R", o.response_hex});
    if (!o.ir_hex.empty()) args.insert(args.end(), {"-I", o.ir_hex});
    if (o.keep) args.push_back("-k");
    if (o.close_after >= 0) args.insert(args.end(), {"-c", std::to_string(o.close_after)});
    if (o.reset_after >= 0) args.insert(args.end(), {"-x", std::to_string(o.reset_after)});
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("fakeprinter: pipe");
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> av;
      for (auto& s : args) av.push_back(s.data());
      av.push_back(nullptr);
      execv(av[0], av.data());
      _exit(127);
    }
    // The parent must drop its own write end. Otherwise a child that dies before printing would
    // never produce end of file, and the read loop below would hang.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("ready ", 0) == 0) {
      pid_ = pid;
      address_ = a;
      return;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!(WIFEXITED(st) && WEXITSTATUS(st) == 2)) break;  // only a taken address is retried
  }
  // The destructor does not run for an object whose constructor throws, so the directory is
  // removed here.
  std::filesystem::remove_all(dir_);
  throw std::runtime_error("fakeprinter: could not start");
}

FakePrinter::~FakePrinter() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (!getenv("KV_FAKEPRINTER_KEEP")) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// A recording that does not exist leaves the stream unopened, nothing is copied, and the result is
// empty.
std::string FakePrinter::received(int port, int n) const {
  std::ifstream in(dir_ + "/" + std::to_string(port) + "-" + std::to_string(n) + ".bin", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FakePrinter::events() const {
  std::ifstream in(dir_ + "/events");
  std::vector<std::string> v;
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

bool FakePrinter::has_event(const std::string& line) const {
  for (auto& e : events())
    if (e == line) return true;
  return false;
}

// The events are looked at before the clock, so even a timeout of 0 checks once. This is a plain
// prefix match: "eof 9100 1" also matches connection 12.
bool FakePrinter::wait_event(const std::string& prefix, int timeout_ms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (auto& e : events())
      if (e.rfind(prefix, 0) == 0) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kvtest
