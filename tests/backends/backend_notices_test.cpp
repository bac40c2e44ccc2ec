// Job notices: selectors, the routes to terminals, mail, log file and console, under a private
// root with a fake mailer, fake login records and pseudo-terminals in place of the real ones.
#include <fcntl.h>
#include <paths.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utmpx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/paths.h"
#include "backends/notices.h"
#include "test_root.h"

namespace {

using kv::string_array;

// Notices are passed as a string_array with one item per line, and each item carries its own
// newline. The helper adds none, so a missing "\n" in a test would show up in the expected output.
string_array lines(std::initializer_list<std::string> l) {
  string_array a;
  a.items.assign(l.begin(), l.end());
  return a;
}

// A pseudo-terminal whose master the test reads; the slave is reachable under the root.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    // Keep one slave descriptor so that the master does not see a hang-up between writers.
    hold = open(slave.c_str(), O_RDWR | O_NOCTTY);
  }
  // Closes the held slave as well as the master. Anything not drained by then is gone, so a test
  // must call drain() while its Pty is still in scope.
  ~Pty() {
    close(hold);
    close(master);
  }
  // Everything written so far, carriage returns dropped.
  std::string drain() {
    std::string s;
    char buf[4096];
    // Reads until the terminal has been silent for 200 ms. An empty result therefore means that
    // nothing arrived in that time, and each check for silence costs at least that long.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    // A terminal in its default mode sends "\n" as "\r\n". Dropping the carriage returns lets the
    // tests compare with the plain text that was written.
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  }
  int hold = -1;
};

class Notices : public ::testing::Test {
 protected:
  // The members root_ and console_ already exist here, so the fake mailer and the console link can
  // be placed at once. The script appends to mail.log two directories above its own, which is the
  // root, where mail() reads it. It puts every argument in brackets, so that a test sees where one
  // ends and the next begins.
  void SetUp() override {
    kv::detail::reset_root_for_tests();
    kv::detail::notices_reset_for_tests();
    root_.write("/usr/sbin/sendmail",
                "#!/bin/sh\n"
                "log=\"$(dirname \"$0\")/../../mail.log\"\n"
                "{ printf 'ARGS'; printf ' [%s]' \"$@\"; echo; cat; echo '=== END'; } >>\"$log\"\n",
                0755);
    std::filesystem::create_directories(root_.at("/dev/pts"));
    std::filesystem::create_symlink(console_.slave, root_.at("/dev/console"));
  }
  void TearDown() override {
    kv::detail::notices_reset_for_tests();
    kv::detail::reset_root_for_tests();
  }
  // An absent log gives an empty string, which means that the mailer was not run. The log grows
  // with every mail in a test, so a check for "no mail" has to come before the first expected one
  // or after the log is removed.
  std::string mail() { return root_.exists("/mail.log") ? root_.read("/mail.log") : ""; }

  struct Login {
    short type;
    std::string user, line;
  };
  // Writes the records as raw utmpx structures, in the order given, because the lookup depends on
  // that order. Each call replaces the file, so the cases of one test do not mix.
  void logins(const std::vector<Login>& records) {
    std::string path = root_.at(_PATH_UTMPX);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "w");
    for (const auto& r : records) {
      // Zeroing the record pads short names with NULs. A name that fills its field has no
      // terminator, which the utmpx format allows.
      utmpx u{};
      u.ut_type = r.type;
      strncpy(u.ut_user, r.user.c_str(), sizeof u.ut_user);
      strncpy(u.ut_line, r.line.c_str(), sizeof u.ut_line);
      fwrite(&u, sizeof u, 1, f);
    }
    fclose(f);
  }
  // A login of `user` on the pty, its slave linked where the records point.
  void login_on(const std::string& user, const Pty& tty) {
    std::string name = std::filesystem::path(tty.slave).filename();
    std::filesystem::create_symlink(tty.slave, root_.at("/dev/pts/" + name));
    logins({{USER_PROCESS, user, "pts/" + name}});
  }

  kvtest::TestRoot root_;
  Pty console_;
};

// The letters i and l choose the kind of notice, u and a the recipient, and the bits are the
// combinations: iu 1, ia 2, lu 4, la 8. "liua" names both kinds and both recipients and so gives
// 1+2+4+8 = 15. The failing cases tell apart a bad first letter (69), a bad letter after the kind
// (71), an end without recipient (52) and text left over after the recipients (22), which is
// returned in `rest`.
TEST(NoticeSelectors, Grammar) {
  struct Case {
    const char* arg;
    int bits;     // when accepted
    int message;  // 0 accepted
    char letter;
    const char* rest;
  } cases[] = {
      {"iu", 1, 0, 0, ""},      {"ia", 2, 0, 0, ""},     {"lu", 4, 0, 0, ""},      {"la", 8, 0, 0, ""},
      {"liua", 15, 0, 0, ""},   {"ilau", 15, 0, 0, ""},  {"iz", 0, 71, 'z', ""},   {"ix", 0, 71, 'x', ""},
      {"x", 0, 69, 'x', ""},    {"i", 0, 52, 0, ""},     {"iux", 0, 22, 0, "x"},  {"iuu", 0, 22, 0, "u"},
      {"", 0, 69, 0, ""},       {"il", 0, 52, 0, ""},    {"ii", 0, 71, 'i', ""},
  };
  for (const auto& c : cases) {
    int bits = 0;
    auto e = kv::notice_selectors(c.arg, bits);
    if (c.message == 0) {
      EXPECT_FALSE(e) << c.arg;
      EXPECT_EQ(bits, c.bits) << c.arg;
    } else {
      ASSERT_TRUE(e) << c.arg;
      EXPECT_EQ(e->message, c.message) << c.arg;
      EXPECT_EQ(e->letter, c.letter) << c.arg;
      EXPECT_EQ(e->rest, c.rest) << c.arg;
    }
  }
  int bits = 0;
  kv::notice_selectors("iu", bits);
  kv::notice_selectors("la", bits);
  // The second call adds to what the first left in `bits`: 1 for "iu" and 8 for "la" make 9. A
  // caller must therefore start from zero, as the loop above does for each case.
  EXPECT_EQ(bits, 9) << "several options add up";
}

// The literal "a\x01" "b" is split because a hex escape takes all the hex digits that follow, and
// "\x01b" would be the single byte 0x1b.
TEST(NoticeSafety, AddressesAndText) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {{"ann", true},          {"ann@lab.example", true}, {"", false},
               {"-oQ/tmp/x", false},   {"ann bob", false},        {"ann\n", false},
               {"a\x01" "b", false}};
  for (const auto& c : cases) EXPECT_EQ(kv::mail_address_ok(c.address), c.ok) << c.address;
  // Control bytes become a caret and the byte with bit 0x40 flipped: 0x1b gives "^[", 0x07 gives
  // "^G" and 0x7f gives "^?". Tab and newline pass through, since they only lay out the text.
  EXPECT_EQ(kv::safe_text("a\x1b]0;x\x07\tb\n\x7f"), "a^[]0;x^G\tb\n^?");
}

TEST_F(Notices, FindUserTtyFollowsTheConsoleRule) {
  struct Case {
    std::vector<Login> records;
    // Three outcomes are kept apart: a path for a login that was found, an empty string when the
    // records hold no usable one, and nullopt when there are no records to read.
    std::optional<std::string> want;
  } cases[] = {
      {{{USER_PROCESS, "bob", "pts/1"}}, "/dev/pts/1"},
      {{{USER_PROCESS, "ann", "pts/1"}}, ""},
      {{{DEAD_PROCESS, "bob", "pts/1"}, {USER_PROCESS, "bob", "pts/2"}}, "/dev/pts/2"},
      {{{USER_PROCESS, "bob", "pts/1"}, {USER_PROCESS, "bob", "pts/2"}}, "/dev/pts/1"},
      // While "console" is the choice, a line sorting before it replaces it...
      {{{USER_PROCESS, "bob", "console"}, {USER_PROCESS, "bob", "ttyS0"}, {USER_PROCESS, "bob", "pts/4"}},
       "/dev/console"},
      {{{USER_PROCESS, "bob", "console"}, {USER_PROCESS, "bob", "bterm"}, {USER_PROCESS, "bob", "a"}}, "/dev/bterm"},
      // ...and a second console record ends the search.
      {{{USER_PROCESS, "bob", "console"}, {USER_PROCESS, "bob", "console"}, {USER_PROCESS, "bob", "a"}},
       "/dev/console"},
      // A line that climbs out of /dev is never a terminal.
      {{{USER_PROCESS, "bob", "../etc/passwd"}, {USER_PROCESS, "bob", "pts/3"}}, "/dev/pts/3"},
  };
  // In the case with "bterm", that line sorts before "console" and replaces it. The later "a"
  // sorts lower still but is not taken, because the choice is no longer "console". With "ttyS0"
  // and "pts/4", both sort after "console", so it stays.
  for (const auto& c : cases) {
    logins(c.records);
    EXPECT_EQ(kv::find_user_tty("bob"), c.want);
  }
  std::filesystem::remove(root_.at(_PATH_UTMPX));
  EXPECT_EQ(kv::find_user_tty("bob"), std::nullopt);
}

TEST_F(Notices, MailGoesToTheMailerWithoutAShell) {
  kv::notices().settings.printer = "lp1";
  // The last line of this notice is a lone dot, which a mailer may take for the end of the
  // message. The -i argument turns that off, and "--" ends the options before the address. The dot
  // must come through in the body, ahead of the closing one.
  EXPECT_EQ(kv::mail_notice("ann@lab", lines({"Message from queue ...\n", "Paper Jam\n", ".\n"})), 0);
  std::string m = mail();
  EXPECT_NE(m.find("ARGS [-i] [--] [ann@lab]\n"), std::string::npos) << m;
  EXPECT_NE(m.find("subject: Message from queue ...\nfrom: lp1\n\nMessage from queue ...\nPaper Jam\n.\n\n.\n"),
            std::string::npos)
      << m;
  // An address that the mailer would take for an option never reaches it.
  std::filesystem::remove(root_.at("/mail.log"));
  EXPECT_EQ(kv::mail_notice("-be", lines({"x\n"})), -1);
  EXPECT_EQ(mail(), "");
  // A printer name cannot add header lines.
  kv::notices().settings.printer = "lp1\nbcc: eve";
  kv::mail_notice("ann", lines({"x\n"}));
  // The newline in the printer name has become a space, so "bcc: eve" stays part of the from line.
  EXPECT_NE(mail().find("from: lp1 bcc: eve\n"), std::string::npos) << mail();
}

TEST_F(Notices, NotifyUserChoosesTerminalOrMail) {
  Pty tty;
  login_on("bob", tty);
  struct utsname u;
  // The node name is needed to build an address that names this very host, which must be treated
  // like a plain user name.
  ASSERT_EQ(uname(&u), 0);
  auto notice = lines({"Printer condition: Paper Jam\n"});

  kv::notify_user("bob", notice);
  // A user's terminal gets the bell before the newline and a closing <EOT>. The console gets them
  // the other way round and no <EOT>, as the last check shows, so the expected text also tells
  // which route was taken.
  EXPECT_EQ(tty.drain(), "\a\nPrinter condition: Paper Jam\n\n<EOT>\n");
  kv::notify_user(std::string("bob@") + u.nodename, notice);
  EXPECT_NE(tty.drain().find("Paper Jam"), std::string::npos) << "this host is local";
  EXPECT_EQ(mail(), "");

  // bob is logged in here, but the host part names another machine, so his local terminal must
  // stay silent and the notice goes out by mail.
  kv::notify_user("bob@elsewhere", notice);
  EXPECT_EQ(tty.drain(), "");
  EXPECT_NE(mail().find("ARGS [-i] [--] [bob@elsewhere]"), std::string::npos);

  kv::notify_user("carl", notice);  // no login record: mail
  EXPECT_NE(mail().find("ARGS [-i] [--] [carl]"), std::string::npos);

  kv::notify_user("", notice);      // nobody: the console
  EXPECT_EQ(console_.drain(), "\n\aPrinter condition: Paper Jam\n\n");
}

TEST_F(Notices, TerminalTextIsDefused) {
  Pty tty;
  login_on("bob", tty);
  kv::notify_user("bob", lines({"\x1b]2;owned\x07 text\n"}));
  // The first bell is the notice's own and stays raw. The escape and the bell inside the text are
  // made visible, so they cannot act on the terminal.
  EXPECT_EQ(tty.drain(), "\a\n^[]2;owned^G text\n\n<EOT>\n");
}

TEST_F(Notices, DispatchFollowsTheSelectors) {
  Pty tty;
  login_on("bob", tty);
  auto& s = kv::notices().settings;
  s.user = "bob";
  s.admin = "";
  s.write = kv::NOTICE_IR_USER | kv::NOTICE_IR_ADMIN;
  s.mail = kv::NOTICE_IR_ADMIN;  // empty administrator address: the console
  kv::open_notice_log();
  kv::dispatch_notice(kv::NOTICE_INTERVENTION, lines({"Load Paper\n"}));
  EXPECT_NE(tty.drain().find("Load Paper"), std::string::npos);
  std::string c = console_.drain();
  // Each notice on the console carries one bell, so counting bells counts deliveries: one for the
  // written copy to the administrator and one for the mailed copy, which has no address to go to.
  EXPECT_EQ(std::count(c.begin(), c.end(), '\a'), 2) << "written once, mailed once: both to the console";
  // Neither `write` nor `mail` selects responses, so this one must reach nobody, not even when the
  // log is closed.
  kv::dispatch_notice(kv::NOTICE_RESPONSE, lines({"ignored\n"}));
  EXPECT_EQ(tty.drain(), "");
  kv::close_notice_log();
  EXPECT_EQ(mail(), "");
}

TEST_F(Notices, ResponsesAreCollectedAndSentAtTheEnd) {
  auto& s = kv::notices().settings;
  s.user = "ann@elsewhere";
  s.printer = "lp1";
  s.mail = kv::NOTICE_RESP_USER;
  kv::open_notice_log();
  kv::close_notice_log();
  EXPECT_EQ(mail(), "") << "only the two header lines: nothing to send";

  kv::open_notice_log();
  kv::dispatch_notice(kv::NOTICE_RESPONSE, lines({"PJL INFO STATUS\n"}));
  kv::dispatch_notice(kv::NOTICE_INTERVENTION, lines({"Jam\n"}));  // not selected for mail
  kv::close_notice_log();
  std::string m = mail();
  // The mail is looked at only after close_notice_log, which sends what the dispatch calls have
  // collected since open_notice_log.
  EXPECT_NE(m.find("subject: Message from queue: lp1 ["), std::string::npos) << m;
  EXPECT_NE(m.find("Printer responses:\nPJL INFO STATUS\n"), std::string::npos) << m;
  EXPECT_EQ(m.find("Jam\n=== END"), std::string::npos);
}

TEST_F(Notices, LogFileHoldsEveryNotice) {
  auto& s = kv::notices().settings;
  s.log_file = root_.at("/job.log");
  // The header of the log takes its values from the environment. request_id is unset, so it gets
  // no line, and the first notice follows the title directly at index 4. The escape byte in the
  // user name must come out as "^[".
  setenv("printer", "lp1", 1);
  setenv("user", "ann\x1b[2J", 1);
  setenv("title", "report", 1);
  unsetenv("request_id");
  kv::open_notice_log();
  kv::dispatch_notice(kv::NOTICE_INTERVENTION, lines({"Printer condition: Toner Low\n"}));
  kv::dispatch_notice(kv::NOTICE_RESPONSE, lines({"@PJL\n"}));
  kv::close_notice_log();
  unsetenv("printer");
  unsetenv("user");
  unsetenv("title");
  std::string log = root_.read("/job.log");
  std::vector<std::string> l;
  size_t i = 0;
  while (i < log.size()) {
    size_t j = log.find('\n', i);
    l.push_back(log.substr(i, j - i));
    i = j + 1;
  }
  // An assertion that stops the test, because the indexes below would otherwise read past the end
  // of a short log.
  ASSERT_GE(l.size(), 10u) << log;
  EXPECT_EQ(l[0].rfind("--- ", 0), 0u);
  EXPECT_EQ(l[1], "printer    :lp1");
  EXPECT_EQ(l[2], "user       :ann^[[2J");
  EXPECT_EQ(l[3], "title      :report");
  EXPECT_EQ(l[4], "Printer responses:");
  EXPECT_EQ(l[5], "Printer condition: Toner Low");
  // Each notice takes up three entries here, a heading, its text and one more line, so the second
  // heading is at 4 + 3 = 7.
  EXPECT_EQ(l[7], "Printer responses:");
  EXPECT_EQ(l[8], "@PJL");
  EXPECT_EQ(l.back().rfind("--- ", 0), 0u);
}

TEST_F(Notices, LogFileThroughALinkIsNotUsed) {
  // The link points to a file that does not exist. Opening the log through it would create that
  // file, which is why its absence is checked at the end. Closing must also cope with a log that
  // was never opened.
  std::filesystem::create_symlink(root_.at("/elsewhere"), root_.at("/job.log"));
  kv::notices().settings.log_file = root_.at("/job.log");
  kv::open_notice_log();
  EXPECT_EQ(kv::notices().log, nullptr);
  kv::close_notice_log();
  EXPECT_FALSE(root_.exists("/elsewhere"));
}

}  // namespace
