// The serial and parallel back ends: the serial settings as a pure function (a pseudo-terminal
// cannot show character size or parity), and the programs' course on a pseudo-terminal, regular
// files, FIFOs and /dev/full.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "backend_fixture.h"
#include "backends/portfeed.h"
#include "test_root.h"

namespace {

using kvtest::RunResult;
using kvtest::run_main;

// The expected codes are the values that Linux gives to the constants B50 to B38400, which count
// up from 1 to 15. A rate has to match exactly: 9601 is refused, not rounded to 9600.
TEST(SerialSettings, BaudTable) {
  struct Case {
    long rate;
    int code;  // -1: not in the table
  } cases[] = {{50, 1},    {75, 2},    {110, 3},    {134, 4},    {150, 5},   {200, 6},  {300, 7},
               {600, 8},   {1200, 9},  {1800, 10},  {2400, 11},  {4800, 12}, {9600, 13}, {19200, 14},
               {38400, 15}, {57600, -1}, {0, -1},   {9601, -1}};
  for (const auto& c : cases) {
    auto code = kv::baud_code(c.rate);
    if (c.code < 0) {
      EXPECT_FALSE(code) << c.rate;
    } else {
      // `code` is an optional, and an empty one compares unequal to any value, so a missing rate
      // fails the check without being dereferenced.
      EXPECT_EQ(code, static_cast<speed_t>(c.code)) << c.rate;
    }
  }
}

TEST(SerialSettings, Termios) {
  termios base{};
  // The base starts with flags that the function has to clear, replace or leave alone. CREAD must
  // survive in every case, while the output and local flags must end at zero so that the port
  // passes bytes unprocessed.
  base.c_cflag = CS8 | PARENB | PARODD | CREAD;
  base.c_iflag = ICRNL | INPCK | IXANY;
  base.c_oflag = OPOST | ONLCR;
  base.c_lflag = ECHO | ICANON;
  struct Case {
    int bits;
    kv::parity_kind parity;
    const char* protocol;
    tcflag_t size;
    bool parenb, parodd;
    tcflag_t iflag;
  } cases[] = {
      {8, kv::parity_kind::none, "xon_xoff", CS8, false, true, IXON | IXOFF},
      // CS7 over a CS8 port: the size bits are replaced, not added to.
      {7, kv::parity_kind::even, "dtr", CS7, true, false, ICRNL | INPCK | IXANY},
      {7, kv::parity_kind::odd, "other", CS7, true, true, ICRNL | INPCK | IXANY},
      // "ignore" makes parity and does not check it.
      {8, kv::parity_kind::ignore, "other", CS8, true, true, ICRNL | IXANY},
      {8, kv::parity_kind::keep, "", CS8, true, true, ICRNL | INPCK | IXANY},
  };
  // "xon_xoff" replaces the input flags outright, so ICRNL, INPCK and IXANY are gone in the first
  // case. The other protocols keep them, except that "ignore" removes INPCK. Parity "none" clears
  // PARENB only and leaves PARODD as it was.
  for (const auto& c : cases) {
    termios t = kv::make_termios(base, c.bits, c.parity, c.protocol, B9600);
    // On Linux CS7 is 0x20 and CS8 is 0x30. Adding CS7 to a CS8 port without clearing CSIZE first
    // would leave 0x30, still eight bits.
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
    EXPECT_EQ(t.c_cflag & CREAD, static_cast<tcflag_t>(CREAD));
    EXPECT_EQ(t.c_iflag, c.iflag);
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
  }
  base.c_iflag = IXON | IXOFF | ICRNL;
  // "dtr" must take away software flow control that an earlier user left on the port, while ICRNL,
  // which has nothing to do with it, stays.
  EXPECT_EQ(kv::make_termios(base, 8, kv::parity_kind::none, "dtr", B2400).c_iflag, static_cast<tcflag_t>(ICRNL));
}

// Keeps the slave open for the life of the object, so the master sees no hang-up when the program
// under test exits, and its settings can still be read afterwards. Unlike a text reader, drain()
// returns the bytes unchanged, carriage returns included.
struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    name = ptsname(master);
    slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  // What arrives until `want` bytes are there or nothing more comes within `wait_ms`.
  std::string drain(int wait_ms = 200, size_t want = static_cast<size_t>(-1)) {
    std::string s;
    char buf[65536];
    while (s.size() < want) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }
};

// 7 and 256 have no common factor, so every run of 256 bytes holds each byte value once: 0, 7, 14
// and so on, with position 37 giving 259 % 256 = 3. A byte that is changed or lost on the way
// shows up in the comparison.
std::string binary_job(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 % 256);
  return s;
}

TEST(Ttyfeed, CopiesTheJobWithTheSettings) {
  Pty pty;
  // Data that a cooked terminal would change: newlines, carriage returns, control bytes.
  std::string job = "line\nnext\r\n\x03\x04\x11\x13" + binary_job(20000);
  auto child = kvtest::start_main(
      kv::ttyfeed_main, {"ttyfeed", "-d", pty.name, "-b", "9600", "-c", "8", "-p", "none", "-s", "dtr"}, job);
  // The master has to be read while the program runs. A terminal buffers only a limited amount,
  // and a program with 20,000 bytes to write would block if the test waited for its exit first.
  std::string got = pty.drain(10000, job.size());
  RunResult r = child.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(got, job);
  termios t{};
  // Reads the settings the program left behind, through the slave that the test has held open all
  // along.
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_oflag, 0u);
  EXPECT_EQ(t.c_lflag, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST(Ttyfeed, WaitsForTheLockOfAnotherJob) {
  Pty pty;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The lock belongs to another process, as it would for a second queue's back end.
  int lockfd = open(pty.name.c_str(), O_WRONLY | O_NOCTTY);
  // fcntl locks belong to a process, not to a descriptor. The child can use the inherited
  // `lockfd`, but the lock it takes is its own and conflicts with that of the program started
  // below.
  pid_t holder = fork();
  if (holder == 0) {
    fcntl(lockfd, F_SETLKW, &fl);
    pause();
    _exit(0);
  }
  // Gives the child time to take the lock before the program asks for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto child = kvtest::start_main(kv::ttyfeed_main, {"ttyfeed", "-d", pty.name, "-b", "2400", "-c", "7"}, "queued job");
  EXPECT_EQ(pty.drain(300), "") << "nothing may reach the port while it is locked";
  kill(holder, SIGKILL);
  // Once the holder has been reaped, its lock is certainly released, and the waiting program can
  // go on with the 10 bytes of its job.
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(pty.drain(10000, 10), "queued job");
  EXPECT_EQ(child.wait().status, 0);
  close(lockfd);
}

TEST(Ttyfeed, BadInput) {
  kvtest::TestRoot root;
  root.write("/plain", "");
  Pty pty;
  struct Case {
    std::vector<std::string> args;
    // A status of 255 is what a parent sees of an exit value of -1, since only the low eight bits
    // are passed on. An unknown option gives 1 and the usage text instead.
    int status;
    std::string message;
  } cases[] = {
      {{"-d", pty.name, "-b", "57600", "-c", "8"}, 255, "ttyfeed: invalid baud rate: 57600\n"},
      {{"-d", pty.name, "-b", "9600", "-c", "9"}, 255, "\nttyfeed: Data bits can be 7 or 8 only\n"},
      {{"-d", pty.name, "-b", "9600", "-c", "8", "-p", "mark"}, 255, "\nttyfeed: Incorrect parity.\n"},
      {{"-d", pty.name, "-c", "8"}, 255, "\nttyfeed: Missing \"baud rate\" argument.\n"},
      {{"-d", pty.name, "-b", "9600"}, 255, "\nttyfeed: Missing \"data_bits\" argument.\n"},
      {{"-d", pty.name, "-b", "9600", "-c", "8", "-f", root.at("/nofile")}, 255,
       "\nttyfeed: file \"" + root.at("/nofile") + "\" does not exist.\n"},
      {{"-d", root.at("/plain"), "-b", "9600", "-c", "8"}, 255, "ttyfeed:  " + root.at("/plain") + " is not a tty\n"},
      {{"-d", root.at("/nodev"), "-b", "9600", "-c", "8"}, 255, "ttyfeed: can't open " + root.at("/nodev") + " \n"},
      {{"-z"}, 1, "\nUsage: ttyfeed -d <device>"},
  };
  for (auto& c : cases) {
    std::vector<std::string> args{"ttyfeed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_main(kv::ttyfeed_main, args);
    EXPECT_EQ(r.status, c.status) << c.message;
    // Looks for the message anywhere in the error output, so other text around it does not fail
    // the case.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(Lptfeed, CopiesToAFileAndAFifo) {
  kvtest::TestRoot root;
  std::string job = binary_job(100000);
  // The complaint is about the device and not the usage, so -o and -q with its value were accepted
  // before the open failed.
  RunResult r = run_main(kv::lptfeed_main, {"lptfeed", "-d", root.at("/lp0"), "-o", "-q", "x"}, "");
  EXPECT_EQ(r.status, 255) << "a device that is not there";
  EXPECT_NE(r.err.find("lptfeed: can't open " + root.at("/lp0")), std::string::npos) << r.err;

  root.write("/lp0", "");
  root.write("/job", job);
  r = run_main(kv::lptfeed_main, {"lptfeed", "-d", root.at("/lp0"), "-f", root.at("/job")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(root.read("/lp0"), job);

  std::string fifo = root.at("/fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto child = kvtest::start_main(kv::lptfeed_main, {"lptfeed", "-d", fifo}, job);
  // Opening a FIFO for reading waits for a writer, so the program must already have been started.
  // The job of 100,000 bytes is larger than the usual pipe buffer of 65,536, so it is also read
  // before the wait for the exit.
  std::string got = kvtest::read_file(fifo);
  r = child.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got, job);
}

TEST(Lptfeed, FailedWritesAreReportedAndTheJobGoesOn) {
  // Two full pieces of 32,768 bytes and one of 10 make three writes. On /dev/full each of them
  // fails for lack of space, hence the three messages counted below, and the status is still 0.
  std::string job = binary_job(32768 * 2 + 10);
  RunResult r = run_main(kv::lptfeed_main, {"lptfeed", "-d", "/dev/full"}, job);
  EXPECT_EQ(r.status, 0);
  std::string line = "lptfeed: write failed on device : /dev/full\n";
  size_t n = 0;
  for (size_t p = r.err.find(line); p != std::string::npos; p = r.err.find(line, p + 1)) ++n;
  EXPECT_EQ(n, 3u) << "one message per piece: " << r.err;
  r = run_main(kv::lptfeed_main, {"lptfeed", "-x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nUsage: lptfeed: -d <device>"), std::string::npos) << r.err;
}

TEST(Lptfeed, InterruptReleasesTheLock) {
  kvtest::TestRoot root;
  std::string fifo = root.at("/fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The job never ends: its input is a FIFO that nobody writes to.
  int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Opening the write end would block without a reader, which is why `rd` comes first. As long as
  // `wr` is open, the program finds no end of file in its input and keeps waiting.
  int wr = open(fifo.c_str(), O_WRONLY);
  root.write("/lp0", "");
  std::string dev = root.at("/lp0");
  auto child = kvtest::start_main(kv::lptfeed_main, {"lptfeed", "-d", dev, "-f", fifo});
  // Wait until it holds the device.
  int probe = open(dev.c_str(), O_WRONLY);
  bool locked = false;
  // Polls for up to 300 times 10 ms, about three seconds. F_GETLK overwrites `fl` with the
  // conflicting lock, or sets its type to F_UNLCK if there is none, so the structure is filled in
  // anew each time. The signal must not be sent before the lock is seen, or the test would not
  // show its release.
  for (int i = 0; i < 300 && !locked; ++i) {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fcntl(probe, F_GETLK, &fl);
    locked = fl.l_type != F_UNLCK;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(locked);
  kill(child.pid, SIGTERM);
  RunResult r = child.wait();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "\n\nReceived interrupt signal : TERM\n\nCleaning up ...done.\n\n");
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // F_SETLK does not wait: it fails at once if another process still holds the lock. A write lock
  // needs a descriptor open for writing, which is how `probe` was opened.
  EXPECT_EQ(fcntl(probe, F_SETLK, &fl), 0) << "the lock is free again";
  close(probe);
  close(rd);
  close(wr);
}

}  // namespace
