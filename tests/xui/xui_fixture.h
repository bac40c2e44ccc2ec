// A toolkit session in the test's process on a private Xvfb, with a private installation root.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin/display.h"
#include "client/io.h"
#include "admin/personality.h"
#include "admin/startup.h"
#include "definitions/def_file.h"
#include "nls/nls.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "test_root.h"
#include "xharness.h"
#include "xui/mainwindow.h"
#include "xui/xapp.h"
#include "xui/xerrors.h"

namespace kvtest {

// The client's clock moved on by whatever the test adds, so that protocol deadlines pass at once.
struct shifted_io : kv::kv_io {
  kv::kv_io* real;
  int64_t offset = 0;
  explicit shifted_io(kv::kv_io* r) : real(r) {}
  int64_t now_ms() override { return real->now_ms() + offset; }
  long send_datagram(const uint8_t* d, size_t n, const sockaddr_in& to) override { return real->send_datagram(d, n, to); }
  long recv_datagram(uint8_t* b, size_t cap, sockaddr_in& from) override { return real->recv_datagram(b, cap, from); }
  int wait(int fd, std::optional<int64_t> t, bool& s, bool& c) override { return real->wait(fd, t, s, c); }
  int socket_fd() const override { return real->socket_fd(); }
};

class XSession : public ::testing::Test {
 public:
  // What the exit routine throws in these tests, so a test sees the code it was called with.
  struct exit_called {
    int code;
  };

 protected:
  // The personality's argv[0] and any further arguments; the toolkit is started by the front
  // end's own start (class, title, resources).
  void start(std::vector<std::string> args = {"kestrovane"}) {
    ASSERT_TRUE(server_->ok()) << server_->error();
    args_ = std::move(args);
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    int argc = static_cast<int>(args_.size());
    kv::fill_program_names();
    kv::select_program(argv_.data());
    kv::start_x_toolkit(&argc, argv_.data());
    ASSERT_TRUE(kv::x_toolkit_started());
  }
  // The management window over the server the session is connected to, built as the program's
  // start does once the front end's parts are bound: the list loaded, the printers' options
  // applied, the window made, every entry read and the first replies handled.
  void open_management_window() {
    kv::setDisplayKind(kv::DISPLAY_X);
    kv::setStartDisplayKind(kv::DISPLAY_X);
    kv::setXRequested(1);
    kv::loadServerPrinterList();
    int argc = static_cast<int>(args_.size());
    kv::apply_printer_options(&argc, argv_.data());
    kv::buildMainWindow(static_cast<int>(args_.size()), argv_.data());
    ASSERT_NE(kv::getMainShell(), nullptr);
    kv::readAllPrinterEntries();
    kv::processServerEvents();
    kv::installXErrorHandlers();
  }
  void SetUp() override {
    // The C language: its resource file is the one the tests look at.
    ::setenv("LANG", "C", 1);
    ::unsetenv("LC_MESSAGES");
    kv::detail::nls_reset_for_tests();
    root_ = std::make_unique<TestRoot>(populate_root());
    // Paths cached from an earlier test's root go.
    kv::detail::reset_def_files_for_tests();
    server_ = std::make_unique<Xvfb>(server_options());
    kv::detail::set_exit_function([](int code) { throw exit_called{code}; });
  }
  void TearDown() override {
    kv::detail::reset_x_app_for_tests();
    server_.reset();
    root_.reset();
  }
  virtual bool populate_root() { return true; }
  virtual Xvfb::Options server_options() { return {}; }

  XtAppContext app() const { return kv::getAppContext(); }
  Widget top() const { return kv::getTopLevel(); }
  Display* dpy() const { return kv::getXDisplay(); }


  std::unique_ptr<TestRoot> root_;
  std::unique_ptr<Xvfb> server_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

}  // namespace kvtest
