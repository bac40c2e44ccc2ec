// Global options, the server choice, versions, the exit routine, the display switch and the
// program's message display.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include "admin/hooks_admin.h"
#include "admin/personality.h"
#include "appcore_fixture.h"
#include "nls/nls.h"
#include "nodes/node.h"
#include "test_root.h"

namespace appcore {
namespace {

using kv::nls_message;

// Each row holds a command line, the option values expected from it and the arguments that must
// remain. The call edits argc and argv in place, so the program's own parser later sees just what
// is left.
TEST_F(AppCore, GlobalOptionsAreTakenOut) {
  struct Case {
    std::vector<std::string> argv;
    bool skip;
    // A level of -1 means the trace was asked for without a number; 0 means it was not asked for
    // at all.
    long level;
    std::string file;
    bool nocache;
    int packet;
    std::vector<std::string> left;
  };
  // A value after -debug splits at the colon: "out:4" gives file "out" and level 4, ":8" keeps the
  // file "-", and "-debugtrace" names the file "trace" with level -1. "-S" after -debug is not
  // taken as its value. -packet without a number is still removed and leaves the size at 0. -h and
  // -G set skip_printer_list but stay in the arguments.
  const Case cases[] = {
      {{"kestrovane", "-debug", "-S", "h1"}, false, -1, "-", false, 0, {"kestrovane", "-S", "h1"}},
      {{"kestrovane", "-debug", "out:4", "-S", "h1"}, false, 4, "out", false, 0, {"kestrovane", "-S", "h1"}},
      {{"kestrovane", "-debug", ":8"}, false, 8, "-", false, 0, {"kestrovane"}},
      {{"kestrovane", "-debugtrace"}, false, -1, "trace", false, 0, {"kestrovane"}},
      {{"lsvtrprt", "-h", "p1", "-nocache"}, true, 0, "", true, 0, {"lsvtrprt", "-h", "p1"}},
      {{"kestrovane", "-G", "p1", "-packet", "64"}, true, 0, "", false, 64, {"kestrovane", "-G", "p1"}},
      {{"kestrovane", "-packet"}, false, 0, "", false, 0, {"kestrovane"}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, because the call shortens the list it is given.
    Args a(c.argv);
    kv::global_options g = kv::take_global_options(&a.argc, a.argv());
    EXPECT_EQ(g.skip_printer_list, c.skip) << c.argv[1];
    EXPECT_EQ(g.trace_level, c.level) << c.argv[1];
    EXPECT_EQ(g.trace_file, c.file) << c.argv[1];
    EXPECT_EQ(g.nocache, c.nocache) << c.argv[1];
    EXPECT_EQ(g.packet_size, c.packet) << c.argv[1];
    EXPECT_EQ(a.left(), c.left) << c.argv[1];
  }
}

TEST_F(AppCore, SavedArgumentsComeBack) {
  Args a({"mkvtrdev", "-c", "-d", "dev1"});
  kv::save_arguments(a.argc, a.argv());
  // Imitates what option parsing does to the array: an entry is overwritten and the count shrinks
  // from 4 to 2. Restoring has to undo both.
  a.ptrs[1] = a.ptrs[3];
  a.argc = 2;
  // The restored pointers go into the array, but the count comes back as the result, so the caller
  // must store it in argc itself.
  int n = kv::restore_arguments(a.argv());
  a.argc = n;
  EXPECT_EQ(a.left(), (std::vector<std::string>{"mkvtrdev", "-c", "-d", "dev1"}));
}

TEST_F(AppCore, ServerHostFile) {
  kvtest::TestRoot root;
  const std::string file = kv::server_host_file();
  EXPECT_EQ(file, root.at("/usr/kestrovane/etc/kv_server_hostname"));
  // A missing file is no failure for the caller: it gets "localhost", and one message naming the
  // file is shown.
  EXPECT_EQ(kv::read_server_host_name(file), "localhost") << "missing file";
  ASSERT_EQ(kvtest::hooks().messages.size(), 1u);
  EXPECT_EQ(kvtest::hooks().messages[0].text, nls_message(243, file));
  struct Case {
    const char* content;
    const char* host;
  };
  // The first kv_server_host line wins, so "later" is ignored. An empty value counts like a
  // missing line and gives "localhost".
  const Case cases[] = {{"kv_server_host=srv1\n", "srv1"},
                        {"other=x\nkv_server_host=10.1.2.3\nkv_server_host=later\n", "10.1.2.3"},
                        {"kv_server_host=\n", "localhost"},
                        {"nothing here\n", "localhost"}};
  for (const Case& c : cases) {
    // The same file is rewritten for each row, so the reader must open it on every call and may
    // not keep an earlier answer.
    root.write("/usr/kestrovane/etc/kv_server_hostname", c.content);
    EXPECT_EQ(kv::read_server_host_name(file), c.host) << c.content;
  }
}

class ServerChoice : public AppCore {
 protected:
  void SetUp() override {
    AppCore::SetUp();
    kv::host_resolver r;
    r.by_name = [](std::string_view name) -> std::optional<kv::resolved_host> {
      if (name == "unknown.invalid") return std::nullopt;
      kv::resolved_host h;
      h.name = std::string(name);
      h.address = {127, 0, 0, 9};
      return h;
    };
    // A lookup by address finds nothing, so it can't replace the name a test expects.
    r.by_address = [](const std::array<uint8_t, 4>&) -> std::optional<kv::resolved_host> { return std::nullopt; };
    kv::detail::set_host_resolver(r);
  }
  void TearDown() override {
    // The stub is taken out again so that tests outside this fixture do not resolve names through
    // it.
    kv::detail::set_host_resolver({});
    AppCore::TearDown();
  }
  // The decided host's name, "" for none, or the exit code as "exit N".
  std::string choose(int program, std::vector<std::string> argv, std::vector<std::string>* left = nullptr) {
    // The server choice is kept once it is made. Without this reset a second call in the same test
    // would return the host of the first.
    kv::detail::reset_startup_for_tests();
    kv::set_program(program);
    Args a(std::move(argv));
    std::string out;
    try {
      const kv::host_entry* h = kv::get_server_host(&a.argc, a.argv());
      out = h ? h->name : "";
    } catch (const exit_called& e) {
      out = "exit " + std::to_string(e.code);
    }
    // The remaining arguments are copied on both paths, after a decision and after an exit.
    if (left) *left = a.left();
    return out;
  }
  kvtest::TestRoot root;
};

TEST_F(ServerChoice, ByOptionFileOrDefault) {
  std::vector<std::string> left;
  // A null host stands for a program that runs without a server; choose() turns it into an empty
  // string. -NS is removed from the arguments like the other options of the server choice.
  EXPECT_EQ(choose(4, {"mkvtrdev", "-NS", "-c"}, &left), "");
  EXPECT_EQ(left, (std::vector<std::string>{"mkvtrdev", "-c"}));
  EXPECT_EQ(choose(0, {"kestrovane", "-NS"}, &left), "localhost") << "the management program always connects";
  EXPECT_EQ(choose(4, {"mkvtrdev", "-S", "srv2", "-c"}, &left), "srv2");
  EXPECT_EQ(left, (std::vector<std::string>{"mkvtrdev", "-c"}));
  // The file is written only now, so the "localhost" above came from the default. From here on a
  // call without -S reads "filehost".
  root.write("/usr/kestrovane/etc/kv_server_hostname", "kv_server_host=filehost\n");
  EXPECT_EQ(choose(10, {"lsvtrque"}), "filehost");
  EXPECT_EQ(choose(10, {"lsvtrque", "-S", "opt"}), "opt") << "-S wins over the file";
}

TEST_F(ServerChoice, FailuresEndBeforeTheConnection) {
  // Starts from an empty message list, since the checks below look at the last message recorded.
  kvtest::reset_hooks();
  EXPECT_EQ(choose(4, {"mkvtrdev", "-S"}), "exit -2");
  ASSERT_FALSE(kvtest::hooks().messages.empty());
  EXPECT_EQ(kvtest::hooks().messages.back().text, nls_message(395));
  // An option without its value and a name that can't be resolved end with the same code, -2. Just
  // the message number, 395 or 406, tells them apart.
  EXPECT_EQ(choose(4, {"mkvtrdev", "-S", "unknown.invalid"}), "exit -2");
  EXPECT_EQ(kvtest::hooks().messages.back().text, nls_message(406));
}

TEST_F(ServerChoice, DecidedOnce) {
  kv::set_program(4);
  Args a({"mkvtrdev", "-S", "first"});
  ASSERT_NE(kv::get_server_host(&a.argc, a.argv()), nullptr);
  // The second command line names another server, yet the first decision stands. Code that runs
  // later can therefore ask again without changing the connection.
  Args b({"mkvtrdev", "-S", "second"});
  EXPECT_EQ(kv::get_server_host(&b.argc, b.argv())->name, "first");
  // Once the host is decided, a caller with no command line may pass a zero count and a null
  // array.
  int none = 0;
  EXPECT_EQ(kv::get_server_host(&none, nullptr)->name, "first");
}

TEST_F(AppCore, ServerVersionSplit) {
  // The text is cut at the first newline alone: "SIM 1.0" goes to one side, and the rest, with its
  // own newline, to the other.
  kv::split_server_version("SIM 1.0\nkvsimserver 1.0\nmore");
  EXPECT_EQ(kv::get_server_version(), "SIM 1.0");
  EXPECT_EQ(kv::get_internal_version(), "kvsimserver 1.0\nmore");
  // A text without a newline must also replace the internal version of the split before it.
  // Otherwise "kvsimserver 1.0" would still be reported for SIM 2.0.
  kv::split_server_version("SIM 2.0");
  EXPECT_EQ(kv::get_server_version(), "SIM 2.0");
  EXPECT_EQ(kv::get_internal_version(), "No Internal Version Available.");
}

TEST_F(AppCore, VersionTexts) {
  EXPECT_EQ(kv::revision_text(), "Branch: main  460.4");
  EXPECT_EQ(kv::version_banner(), std::string(49, '=') + "\nInternal version numbers:\nClient: Branch: main  460.4\n" +
                                      std::string(49, '=') + "\n");
  Args a({"lsvtrdev", "-Version", "-c"});
  // Capturing has to begin before the call, because the banner is printed while the arguments are
  // read.
  testing::internal::CaptureStdout();
  kv::init_version_text(&a.argc, a.argv());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kv::version_banner());
  EXPECT_EQ(a.left(), (std::vector<std::string>{"lsvtrdev", "-c"}));
  EXPECT_EQ(kv::get_about_text(), nls_message(2791, "4.6", "1996-1998", "    "));
}

TEST_F(AppCore, ExitRoutineCodes) {
  for (int code : {0, -1, -2, 15}) {
    // The shutting-down state outlives the exit routine here, as the process goes on. It is
    // cleared before each code so that one round can't decide the next.
    reset_all();
    kv::set_program(4);
    try {
      kv::cleanup_and_exit(code);
      // Reached only if the routine returned to its caller, which it must not do.
      ADD_FAILURE();
    } catch (const exit_called& e) {
      EXPECT_EQ(e.code, code);
    }
    // Code -2 leaves the shutting-down state unset; 0, -1 and 15 set it.
    EXPECT_EQ(kv::is_shutting_down(), code != -2) << code;
  }
}

TEST_F(AppCore, SignalsActOutsideTheHandlerAndWaitForABlock) {
  kv::set_program(10);
  kv::installSignals();
  // While signals are blocked, an arriving one is merely noted. Neither the handler nor
  // poll_signals() may end the program until the block is lifted.
  kv::blockSignals();
  ASSERT_EQ(raise(SIGTERM), 0);
  kv::poll_signals();  // held: nothing to act on yet
  testing::internal::CaptureStderr();
  int code = 0;
  try {
    // Lifting the block acts on the noted SIGTERM. The exit then runs in ordinary code, which is
    // why it can throw here and be caught.
    kv::unblockSignals();
  } catch (const exit_called& e) {
    code = e.code;
  }
  // Cancels an alarm that may still be pending, so that it can't go off in a later test.
  alarm(0);
  EXPECT_EQ(code, SIGTERM);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lsvtrque has exited due to a signal 15 being received.\n");
  // Signal handlers belong to the whole process, so the defaults are put back for the tests that
  // follow.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGALRM, SIGTERM, SIGPOLL, SIGVTALRM, SIGPROF, SIGCHLD})
    signal(sig, SIG_DFL);
}

TEST_F(AppCore, SignalExitLine) {
  kv::set_program(10);
  // The line starts with the name that belongs to the program number, so 10 gives "lsvtrque".
  EXPECT_EQ(kv::signal_exit_line(15), "lsvtrque has exited due to a signal 15 being received.\n");
}

TEST_F(AppCore, LanguageValues) {
  // The language becomes a directory name in the catalogue path, so values with slashes or other
  // path and format characters must be refused, as must an empty one.
  for (const char* ok : {"C", "de_DE.UTF-8", "sr@latin", "en-US"}) EXPECT_TRUE(kv::safe_language_value(ok)) << ok;
  for (const char* bad : {"", "../../tmp", "a/b", "x y", "%s"}) EXPECT_FALSE(kv::safe_language_value(bad)) << bad;
}

// ---- display switch --------------------------------------------------------------------------------

struct Recorder {
  // One list for all attached front ends, so it shows the order of calls across them as well as
  // which front end was used.
  std::vector<std::string> calls;
  // The hooks keep a pointer to this recorder, so it must outlive every call made through them.
  void attach(kv::FrontEnd& f, const std::string& who) {
    // Builds one hook for each kind of display. An entry reads "who:what:node", for example
    // "char:message:E1", with nothing after the last colon for a null node.
    auto r = [this, who](const char* what) { return [this, who, what](kv::node* n) {
      calls.push_back(who + ":" + what + ":" + (n ? n->name : ""));
      return 1;
    }; };
    f.show_menu = r("menu");
    f.show_message = r("message");
    f.show_string_field = r("string");
    f.show_choice_list = r("list");
    f.show_printer_list = r("printers");
    // The key hooks take no node, so their entries have two parts. A leading minus marks a key
    // that is hidden or disabled.
    auto k = [this, who](const char* what) { return [this, who, what] { calls.push_back(who + ":" + what); }; };
    f.show_accept = k("accept");
    f.show_cancel = k("cancel");
    f.hide_cancel = k("-cancel");
    f.disable_accept = k("-accept-sensitive");
  }
};

TEST_F(AppCore, RoutingByDisplayKind) {
  Recorder rec;
  rec.attach(kv::char_front_end(), "char");
  rec.attach(kv::x_front_end(), "x");
  kv::node_ptr error = kv::new_message_node("E1", 1, "error\n", "");
  kv::node_ptr question = kv::new_message_node("Q1", 3, "sure?\n", "restart()");
  kv::node_ptr field = kv::new_node(kv::NODE_STRING, std::make_shared<kv::string_node>(), "f");

  // The two kinds differ on purpose. The start kind sends the error to the character front end,
  // while the silent current kind swallows the question.
  kv::setStartDisplayKind(kv::DISPLAY_SCREEN);
  kv::setDisplayKind(kv::DISPLAY_SILENT);
  kv::showNode(error.get());
  kv::showNode(question.get());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"char:message:E1"}))
      << "an error follows the start kind, a question the current one";

  rec.calls.clear();
  kv::setStartDisplayKind(kv::DISPLAY_X);
  kv::setDisplayKind(kv::DISPLAY_X);
  // Showing an input field also brings up the accept key, and does so before the field itself.
  kv::showNode(field.get());
  kv::disableAccept();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"x:accept", "x:string:f", "x:-accept-sensitive"}));

  rec.calls.clear();
  kv::setDisplayKind(kv::DISPLAY_LINES);
  kv::disableAccept();
  kv::showCancelButton();
  kv::node_ptr printers = kv::new_node(kv::NODE_PRINTERS, nullptr, "PRINTERS");
  // These two calls name the front end directly and bypass the current kind. The recorder is
  // attached to both, so the missing "x:printers" entry shows that the X side was not called.
  kv::charShowNode(printers.get());
  kv::xShowNode(printers.get());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"char:cancel", "char:printers:PRINTERS"}))
      << "X-only keys do nothing on a terminal; the X list waits until it exists";
}

TEST_F(AppCore, CommandLinePrinterCountsMessages) {
  kvtest::TestRoot root;
  kv::node_ptr info = kv::new_message_node("C", 6, "connecting\n", "");
  kv::node_ptr question = kv::new_message_node("Q", 3, "sure?\n", "");
  testing::internal::CaptureStderr();
  kv::printMessageNode(question.get());
  kv::printMessageNode(info.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "connecting\n") << "questions are not printed";
  EXPECT_EQ(kv::getPressKeyPending(), 1) << "without a server every message needs a key";

  // Clears the message count and the pending key from the first half, which would otherwise
  // falsify the count with a server.
  reset_all();
  kv::set_program(4);
  Args a({"mkvtrdev", "-S", "127.0.0.1"});
  ASSERT_NE(kv::get_server_host(&a.argc, a.argv()), nullptr);
  testing::internal::CaptureStderr();
  kv::printMessageNode(info.get());
  kv::printMessageNode(info.get());
  EXPECT_EQ(kv::getPressKeyPending(), 0) << "with a server the first two need no key";
  // The third message is the one that makes a key press necessary: pending is 0 after two and 1
  // after three.
  kv::printMessageNode(info.get());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(kv::getPressKeyPending(), 1);
}

TEST_F(AppCore, ChoiceOfTheFrontEndAtStart) {
  // The tests never run on a terminal, so the character kind is always line output.
  struct Case {
    std::vector<std::string> argv;
    const char* display_env;
    bool x_requested;
    int result;
    int kind;
    std::string name;
  };
  // The rows follow the precedence: -C wins over the environment, -display supplies its own name,
  // then DISPLAY is used, then an earlier request for X. That request alone gives X with an empty
  // display name.
  const Case cases[] = {
      {{"kestrovane", "-C"}, ":5", false, 0, kv::DISPLAY_LINES, ""},
      {{"kestrovane", "-display", ":7"}, nullptr, false, 1, kv::DISPLAY_X, ":7"},
      {{"kestrovane"}, ":5", false, 1, kv::DISPLAY_X, ":5"},
      {{"kestrovane"}, nullptr, true, 1, kv::DISPLAY_X, ""},
      {{"kestrovane"}, nullptr, false, 0, kv::DISPLAY_LINES, ""},
  };
  const char* old = std::getenv("DISPLAY");
  // Copied into a string because the pointer from getenv may become invalid once the loop changes
  // the variable.
  std::string saved = old ? old : "";
  for (const Case& c : cases) {
    reset_all();
    if (c.display_env)
      setenv("DISPLAY", c.display_env, 1);
    else
      unsetenv("DISPLAY");
    kv::setXRequested(c.x_requested);
    Args a(c.argv);
    EXPECT_EQ(kv::choose_ui(&a.argc, a.argv()), c.result);
    EXPECT_EQ(kv::getDisplayKind(), c.kind);
    EXPECT_EQ(kv::getDisplayName(), c.name);
    // The result is also stored as the X request, so a row that ends in line output clears an
    // earlier one.
    EXPECT_EQ(kv::getXRequested(), c.result);
  }
  if (old)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST_F(AppCore, FinalChoiceWithoutAStartedToolkit) {
  setenv("DISPLAY", ":5", 1);
  kv::set_program(kv::PROG_MKVTRQUE);
  Args a({"mkvtrque", "-d", "dev1"});
  // DISPLAY is set, but that alone is not enough here: both the start kind and the current kind
  // fall back to line output and the X request is cleared.
  kv::chooseDisplayKind(&a.argc, a.argv());
  EXPECT_EQ(kv::getDisplayKind(), kv::DISPLAY_LINES) << "no X start ran, so no X";
  EXPECT_EQ(kv::getStartDisplayKind(), kv::DISPLAY_LINES);
  EXPECT_EQ(kv::getXRequested(), 0);
  unsetenv("DISPLAY");
}

// ---- the program's message display -------------------------------------------------------------------

TEST_F(AppCore, MessagesBeforeInitialisationAreOnlyPrinted) {
  // set_memory_ready() has not been called, so there is no node to stack. The text goes to
  // standard error and the detail is lost.
  testing::internal::CaptureStderr();
  kv::admin_show_message("ERROR: early\n", 1, "E", "dropped");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: early\n");
  EXPECT_TRUE(kv::stack_empty());
}

TEST_F(AppCore, ErrorsGoQuestionsStay) {
  Recorder rec;
  rec.attach(kv::char_front_end(), "char");
  // From here on messages become nodes; without it they would just be printed, as in the test
  // above.
  kv::set_memory_ready(true);
  kv::setDisplayKind(kv::DISPLAY_LINES);
  kv::setStartDisplayKind(kv::DISPLAY_LINES);
  kv::node_ptr screen = kv::new_node(kv::NODE_STRING, std::make_shared<kv::string_node>(), "screen");
  kv::push_node(screen.get());

  kv::admin_show_message("bad\n", 1, "ERR", "detail");
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"char:message:ERR"}));
  // The depth counts from 0, so 0 means that one node, the screen, is on the stack. An empty stack
  // is told by stack_empty().
  EXPECT_EQ(kv::stack_depth(), 0) << "the error is taken off once shown";

  // A question has to stay on top until it is answered, so the depth rises to 1 and its detail
  // text stays with it.
  kv::admin_show_message("remove?\n", 4, "RmQueueAndDev", "remove_que_dev()");
  ASSERT_EQ(kv::stack_depth(), 1);
  const kv::message_node* m = kv::node_payload<kv::message_node>(kv::current_node());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->detail, "remove_que_dev()");

  kv::node_ptr queued = kv::new_node(kv::NODE_STRING, std::make_shared<kv::string_node>(), "again");
  // One queued node makes the queue active. The question then goes there instead of onto the
  // stack, giving 2 entries, while the error after it adds none.
  kv::queue_node(queued.get());
  kv::admin_show_message("sure?\n", 3, "Q", "x()");
  EXPECT_EQ(kv::node_queue()->size(), 2) << "with the queue active the question is queued";
  kv::admin_show_message("oops\n", 1, "E2", "");
  EXPECT_EQ(kv::node_queue()->size(), 2);
}

TEST_F(AppCore, ErrorsUnderXAreNotStacked) {
  kv::set_memory_ready(true);
  // With X requested, the error leaves no node behind even though messages are ready to be
  // stacked.
  kv::setXRequested(1);
  kv::admin_show_message("bad\n", 1, "ERR", "");
  EXPECT_TRUE(kv::stack_empty());
}

}  // namespace
}  // namespace appcore
