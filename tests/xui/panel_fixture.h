// The management window in the test's process against a simulated server, with the panel window
// bound: the start of the program up to its main loop, and the look-ups the panel and Find
// Printer tests share.
#pragma once
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "admin/hooks_admin.h"
#include "client/io.h"
#include "client/requests.h"
#include "client/transport.h"
#include "definitions/def_file.h"
#include "definitions/panel_model.h"
#include "definitions/printer_addr.h"
#include "definitions/selection.h"
#include "definitions/status_model.h"
#include "nodes/node.h"
#include "printerlist/printerlist.h"
#include "printerlist/prtengine.h"
#include "simserver_client.h"
#include "test_hooks.h"
#include "xui/mainwindow.h"
#include "xui/panel_window.h"
#include "xui/poll.h"
#include "xui/xerrors.h"
#include "xui_fixture.h"

namespace kvtest {

using namespace std::chrono_literals;

class PanelSession : public XSession {
 protected:
  std::unique_ptr<SimServer> sim;

  void SetUp() override {
    XSession::SetUp();
    reset_hooks();
    kv::detail::reset_printerlist_for_tests();
    kv::detail::reset_status_model_for_tests();
    kv::detail::reset_main_window_for_tests();
    kv::detail::reset_def_files_for_tests();
    // Printer addresses are never looked up: no name query leaves the machine.
    kv::detail::set_host_resolver(kv::host_resolver{
        [](std::string_view) { return std::optional<kv::resolved_host>(); },
        [](const std::array<uint8_t, 4>&) { return std::optional<kv::resolved_host>(); }});
  }
  void TearDown() override {
    kv::detail::set_host_resolver({});
    kv::detail::reset_main_window_for_tests();
    kv::detail::reset_printerlist_for_tests();
    XSession::TearDown();
  }

  // Replaces a type's panel definition in the test's root before anything reads it.
  void write_panel_def(long model, const std::string& text) {
    const char* dir = kv::printer_type_dir(model);
    ASSERT_NE(dir, nullptr);
    std::ofstream(std::string(dir) + "/oppanel.def") << text;
    kv::detail::reset_def_files_for_tests();
  }

  // The management program's start against a server holding `scenario`, up to the main loop.
  void start_against(const std::string& scenario, std::vector<std::string> args = {"kestrovane"}) {
    SimServerOptions o;
    o.scenario_text = scenario;
    sim = std::make_unique<SimServer>(o);
    start(args);
    kv::set_program(kv::PROG_KESTROVANE);
    kv::read_status_defs();
    std::string version;
    ASSERT_EQ(kv::kv_open_server(sim->address().c_str(), 0, &version), 1);
    ASSERT_EQ(kv::kv_get_tag_definitions(), 1);
    kv::bind_printer_parts();
    kv::init_printer_lists();
    hooks().printers = kv::bound_printer_list();
    hooks().current = kv::bound_current_printers();
    hooks().on_restart_polling = [] { kv::pollServer(1); };
    kv::bind_main_window();
    kv::bind_panel_window();
    ASSERT_NO_FATAL_FAILURE(open_management_window());
  }

  kv::printer_record* printer_named(const std::string& name) {
    if (const kv::ptr_list* l = kv::getPrinterList())
      for (int32_t i = 0; i < l->size(); ++i)
        if (kv::printer_record* p = kv::printer_of(l->at(i)); p && kv::printer_display_name(p) == name) return p;
    return nullptr;
  }
  bool wait_rows(int n) {
    return pump_until(app(), [&] {
      int rows = 0;
      if (const kv::ptr_list* l = kv::getPrinterList())
        for (int32_t i = 0; i < l->size(); ++i)
          if (kv::printer_record* p = kv::printer_of(l->at(i)); p && kv::find_printer_row(p->number)) ++rows;
      return rows == n && kv::getListShown();
    }, 30s);
  }
  kv::panel_state* panel_of(const std::string& name) { return kv::printer_panel_state(printer_named(name)); }
  Widget panel_board(const std::string& name) {
    kv::panel_state* st = panel_of(name);
    return st ? static_cast<Widget>(st->panel_board) : nullptr;
  }
  // Runs xdotool while the toolkit serves the events it makes.
  bool xdotool(std::vector<std::string> args) { return kvtest::xdotool(app(), std::move(args)); }
  // The centre of a widget or gadget on the screen.
  std::pair<int, int> centre(Widget w) {
    Position x = 0, y = 0;
    XtTranslateCoords(w, 0, 0, &x, &y);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    return {x + width / 2, y + height / 2};
  }
  bool click(Widget w, int button = 1) {
    pump(app(), 100ms);
    auto [x, y] = centre(w);
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
  }
  bool move_to(Widget w) {
    auto [x, y] = centre(w);
    return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  }

  // Messages the program showed, joined.
  std::string messages() const {
    std::string all;
    for (const ShownMessage& m : hooks().messages) all += m.text;
    return all;
  }
  int count_messages(int n) const {
    const std::string text = kv::nls_message(n);
    int k = 0;
    for (const ShownMessage& m : hooks().messages) k += m.text == text;
    return k;
  }
};

}  // namespace kvtest
