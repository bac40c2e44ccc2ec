// kvterm as a whole program: started under the personality names (argv[0], no links), its exit
// codes and messages, and its session with the simulated management server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "nls/nls.h"
#include "simserver_client.h"
#include "test_root.h"

namespace {

// One run of kvterm under a program name; output goes to files so that nothing blocks.
class Started {
 public:
  // With `terminal`, standard input is a pseudo-terminal that stays silent; else /dev/null.
  Started(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          bool terminal = false) {
    // mkdtemp writes the final name into the array it is given, so this cannot be a string
    // literal.
    char dir[] = "/tmp/kvterm_e2e.XXXXXX";
    dir_ = mkdtemp(dir);
    out_ = dir_ + "/out";
    err_ = dir_ + "/err";
    std::string input = "/dev/null";
    if (terminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      // If any step of the setup fails, input stays /dev/null and the program sees no terminal.
      // The parent keeps the master side open for the whole run, because closing it would hang up
      // the terminal.
      if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) input = ptsname(master_);
    }
    pid_ = fork();
    if (pid_ == 0) {
      // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the child.
      int in = open(input.c_str(), O_RDWR | O_NOCTTY);
      int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      // The name becomes argv[0], which selects the personality. All words are in place before
      // their pointers are taken, since a growing vector moves its strings, and they must live
      // until execv.
      std::vector<std::string> words{name};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      // putenv keeps the pointer it is given, so each setting needs a copy that is not freed.
      for (const auto& kv : env) putenv(strdup(kv.c_str()));
      std::string path = kvtest::stage_bin("kvterm");
      execv(path.c_str(), argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
      // from the test process; wait() then reports 127.
      _exit(127);
    }
  }
  ~Started() {
    // Only a child not yet reaped is killed, because a reaped id may belong to another process.
    // The test for > 0 matters as well: kill with -1 would signal every process it may reach.
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    std::remove(out_.c_str());
    std::remove(err_.c_str());
    // rmdir takes only an empty directory, so both output files are removed first.
    rmdir(dir_.c_str());
  }
  // Exit status (0..255), 128 + signal, or -1 when it did not end in time (it is killed then).
  int wait(int seconds = 20) {
    // Fifty polls of 20 ms make one second, so the default of 20 seconds is 1000 polls.
    for (int i = 0; i < seconds * 50; ++i) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // done_ is still false here, so the destructor does the killing. Until then the program runs
    // on.
    return -1;
  }
  void signal(int sig) { kill(pid_, sig); }
  // Reads the file as it stands at the call. The text is complete only after wait() has returned a
  // status; earlier reads serve the failure messages.
  std::string out() const { return kvtest::read_file(out_); }
  std::string err() const { return kvtest::read_file(err_); }

 private:
  std::string dir_, out_, err_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool done_ = false;
};

class Kvterm : public ::testing::Test {
 protected:
  kvtest::TestRoot root{true};
  // Uses root, so it has to be declared after it: members are initialised in the order of their
  // declaration.
  const std::vector<std::string> env{"LANG=C", "KV_ROOT=" + root.path()};
};

TEST_F(Kvterm, EndsWithTheExitCodeOfEachFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // contained in standard error
    std::string out;  // standard output exactly
  };
  // Expected texts come from the message catalogue by number, so a change of wording needs no
  // change here. -S without an address gives 254, as a refused registration does, while the other
  // failures give 255. The -Version row shows that the version block does not end the tool: it
  // goes on and still fails on the unknown device.
  const Case cases[] = {
      {"lsvtrqueue", {}, 255, kv::nls_message(384, "lsvtrqueue"), ""},
      {"mkvtrdev", {"-NS", "-packet", "63"}, 255, "", kv::nls_message(633, 8192)},
      {"mkvtrdev", {"-S"}, 254, kv::nls_message(395), ""},
      {"mkvtrdev", {"-NS", "-c", "-d", "dev1"}, 255, kv::nls_message(329, "mkvtrdev"), ""},
      // Mistyped flags end the tool before the server (none answers there) is contacted.
      {"lsvtrprt", {"-S", "127.0.0.250", "-a", "--help", "-l"}, 255,
       kv::nls_message(423) + kv::nls_message(332, "--help"), ""},
      {"mkvtrdev", {"-S", "127.0.0.250", "-c", "-d", "dev1", "-net", "-h", "ps1", "-x"}, 255,
       kv::nls_message(423) + kv::nls_message(332, "-x"), ""},
      {"chvtrprt", {"-S", "127.0.0.250", "-a", "-c", "name", "-Z"}, 255, kv::nls_message(332, "-Z"), ""},
      {"lsvtrdev", {"-NS", "-Version", "-c", "-d", "nosuch"}, 255, kv::nls_message(503),
       std::string(49, '=') + "\nInternal version numbers:\nClient: Branch: main  460.4\n" + std::string(49, '=') + "\n"},
  };
  for (const Case& c : cases) {
    Started r(c.name, c.args, env);
    // wait() has to come first, as it is what makes the two output files complete for the checks
    // below.
    EXPECT_EQ(r.wait(), c.status) << c.name << " " << r.err();
    EXPECT_NE(r.err().find(c.err), std::string::npos) << c.name << ": " << r.err();
    EXPECT_EQ(r.out(), c.out) << c.name;
  }
}

// The unknown device makes the tool fail with 255, yet the session must still be opened and closed
// in full.
TEST_F(Kvterm, ToolRegistersAndUnregisters) {
  kvtest::SimServer sim;
  Started r("lsvtrdev", {"-S", sim.address(), "-c", "-d", "nosuch"}, env);
  EXPECT_EQ(r.wait(), 255);
  std::string err = r.err();
  EXPECT_NE(err.find(kv::nls_message(239, "lsvtrdev", sim.address())), std::string::npos) << err;
  EXPECT_NE(err.find(kv::nls_message(238)), std::string::npos) << err;
  EXPECT_NE(err.find(kv::nls_message(503)), std::string::npos) << err;
  EXPECT_EQ(sim.counter("req.6.1"), 1u);
  EXPECT_EQ(sim.counter("req.6.6"), 1u);
  // Waits for the counter, since the server may count this request slightly after the tool has
  // ended.
  EXPECT_TRUE(sim.wait_counter("req.6.2", 1)) << "unregistered on the way out";
}

TEST_F(Kvterm, RefusedRegistrationEndsWithoutUnregistering) {
  kvtest::SimServerOptions o;
  o.scenario_text = "respond 6 1 error 5 \"Refused\"\n";
  kvtest::SimServer sim(o);
  Started r("mkvtrdev", {"-S", sim.address(), "-c"}, env);
  EXPECT_EQ(r.wait(), 254);
  EXPECT_NE(r.err().find(kv::nls_message(348, sim.address())), std::string::npos) << r.err();
  // A refused client has no registration to give back.
  EXPECT_EQ(sim.counter("req.6.2"), 0u);
}

TEST_F(Kvterm, ManagementPersonalityEndsOnSigterm) {
  kvtest::SimServer sim;
  // A leading x and DISPLAY change nothing without X.
  std::vector<std::string> e = env;
  e.push_back("DISPLAY=:99");
  // The silent terminal is needed: with /dev/null the program would end at once with 255, as the
  // test of screens without a terminal shows.
  Started r("xkestrovane", {"-S", sim.address()}, e, true);
  ASSERT_TRUE(sim.wait_counter("req.6.6", 1, 10000)) << r.err();
  // Gives the program time to get past the request just counted, so that the signal finds it
  // running normally.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  r.signal(SIGTERM);
  // 15 shows that the program caught the signal and exited by itself. Had the signal killed it,
  // wait() would give 128 + 15 = 143.
  EXPECT_EQ(r.wait(), 15) << r.err();
  EXPECT_NE(r.err().find("kestrovane has exited due to a signal 15 being received.\n"), std::string::npos) << r.err();
  EXPECT_TRUE(sim.wait_counter("req.6.2", 1));
}

TEST_F(Kvterm, ByItsOwnNameItIsTheManagementProgram) {
  kvtest::SimServerOptions o;
  o.scenario_file = kvtest::simserver_scenario("basic.scn");
  kvtest::SimServer sim(o);
  Started r("kvterm", {"-S", sim.address()}, env, true);
  // Every printer's entry is asked for once the screen is up.
  ASSERT_TRUE(sim.wait_counter("req.1.2", 1, 10000)) << r.err();
  r.signal(SIGTERM);
  EXPECT_EQ(r.wait(), 15) << r.err();
  // This message is what an unknown name such as lsvtrqueue gets, so its absence shows that kvterm
  // is accepted. The next check shows that the server session runs under the name kestrovane.
  EXPECT_EQ(r.err().find(kv::nls_message(384, "kvterm")), std::string::npos) << r.err();
  EXPECT_NE(r.err().find(kv::nls_message(239, "kestrovane", sim.address())), std::string::npos) << r.err();
}

// Input is /dev/null, and no option asks for direct work, so each of these names would have to
// draw a screen. The live server rules out a failed connection as the cause of the 255.
TEST_F(Kvterm, ScreensWithoutATerminalEndAtOnce) {
  kvtest::SimServer sim;
  const std::vector<std::string> names = {"kestrovane", "vtrprt", "mkvtrdev", "chvtrque"};
  for (const std::string& name : names) {
    Started r(name, {"-S", sim.address()}, env);
    EXPECT_EQ(r.wait(), 255) << name << " " << r.err();
    EXPECT_NE(r.err().find(name + ": standard input is not a terminal; the screens of this program need one.\n"),
              std::string::npos)
        << name << " " << r.err();
    EXPECT_EQ(r.out(), "") << name << ": no screen is drawn";
  }
}

TEST_F(Kvterm, TraceOptionsAreTheProgramsOwn) {
  kvtest::SimServer sim;
  const std::string trace = root.at("/trace.out");
  // The :8 belongs to the option and not to the file name: the trace is read back below from the
  // path without it.
  Started r("lsvtrdev", {"-debug", trace + ":8", "-S", sim.address(), "-c", "-d", "nosuch"}, env);
  EXPECT_EQ(r.wait(), 255);
  // This message precedes the complaint about a mistyped flag, so it would appear if -debug were
  // handed on to the tool.
  EXPECT_EQ(r.err().find(kv::nls_message(423)), std::string::npos) << "the tool never sees -debug";
  EXPECT_NE(kvtest::read_file(trace).find("KV_SEND"), std::string::npos) << "packets are traced";
  // An exact match, so a change to these clean-up lines or their order has to be made here too.
  EXPECT_EQ(r.out(),
            "Cleaning up memory!\nCleaning up kestrovane memory!\nDone cleaning up kestrovane memory!\n"
            "Cleaning up vtrprt memory!\nDone cleaning up vtrprt memory!\nDone cleaning up memory!\n");
}

TEST_F(Kvterm, MakesADeviceFromTheCommandLine) {
  // Written for the sake of its directory: /usr/spool then exists in the test root before the tool
  // stores the device below it.
  root.write("/usr/spool/.keep", "");
  Started r("mkvtrdev", {"-NS", "-c", "-d", "dev2", "-par", "-p", "/dev/lp0"}, env);
  EXPECT_EQ(r.wait(), 0) << r.err();
  // The message comes on standard error even though the run succeeds with status 0.
  EXPECT_NE(r.err().find(kv::nls_message(513)), std::string::npos) << r.err();
  EXPECT_TRUE(root.exists("/usr/spool/kestrovane/vir_devices/dev2"));
}

TEST_F(Kvterm, LinksNoXLibrary) {
  kvtest::RunResult r = kvtest::run_program({"/usr/bin/readelf", "-d", kvtest::stage_bin("kvterm")});
  // Checked first because a readelf that fails prints no library names, and the search below would
  // then pass without having tested anything. The listing names direct dependencies only, not
  // those of other libraries.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("libX"), std::string::npos) << r.out;
}

}  // namespace
