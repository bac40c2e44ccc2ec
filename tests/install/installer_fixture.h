// A private root with the recording spooler, and answered screens to install from.
#pragma once
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "install/spooler.h"
#include "fakelp.h"
#include "nodes/node.h"
#include "fields/options.h"
#include "fields/validators.h"
#include "test_hooks.h"
#include "test_root.h"

namespace kvtest {

using Answers = std::vector<std::pair<std::string, std::string>>;

// A node stack holding one MENU of text fields answered with the values.
inline kv::node_ptr answered(const Answers& answers) {
  // The result is nested three deep: string fields inside a menu named screen, inside a menu named
  // Current. The installer functions take this outer node.
  std::vector<kv::node_ptr> fields;
  for (const auto& [tag, value] : answers) {
    auto s = kv::new_string_node("label", "prompt", tag, "help", "", "", 0, "", "", 200, "", "");
    // An ASSERT macro returns without a value, which a function returning a node cannot do, hence
    // EXPECT.
    EXPECT_NE(s, nullptr);
    // Both values are set, so the field looks answered and the answer already kept.
    s->current = s->saved = value;
    fields.push_back(kv::new_node(kv::NODE_STRING, kv::payload_ptr(s), tag));
  }
  auto screen = kv::new_menu_node("screen", "", "", "", "", static_cast<int32_t>(fields.size()), &fields);
  std::vector<kv::node_ptr> one;
  one.push_back(kv::new_node(kv::NODE_MENU, kv::payload_ptr(screen), "screen"));
  auto stack = kv::new_menu_node("Current", "", "", "", "", 1, &one);
  return kv::new_node(kv::NODE_MENU, kv::payload_ptr(stack), "Current");
}

// Codes come back in the order the messages were recorded, so a test can compare the whole list
// and catch an extra message too.
inline std::vector<std::string> message_codes() {
  std::vector<std::string> codes;
  for (const auto& m : hooks().messages) codes.push_back(m.code);
  return codes;
}

inline bool shown(const std::string& text_part) {
  for (const auto& m : hooks().messages)
    if (m.text.find(text_part) != std::string::npos) return true;
  return false;
}

class InstallerTest : public ::testing::Test {
 protected:
  // The fake spooler is built on the private root, so root must be declared before lp: members are
  // constructed in that order and destroyed in reverse.
  InstallerTest() : lp(root) {
    reset_hooks();
    kv::bind_queue_validator();
    kv::set_command_output_display([this](const kv::string_array& lines) { outputs.push_back(lines.items); });
    kv::free_options();
  }
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the spool directories are given to the user lp, which needs root";
  }
  ~InstallerTest() override {
    // The display callback captures this. Left in place, it would be called on a destroyed fixture
    // by a later test.
    kv::set_command_output_display({});
    kv::set_queue_known({});
  }

  std::string device_file(const std::string& d) const { return "/usr/spool/kestrovane/vir_devices/" + d; }
  // A queue has its own directory with a hidden file of the same name in it: lj gives
  // vir_queues/lj/.lj. A device is a single plain file.
  std::string queue_file(const std::string& q) const { return "/usr/spool/kestrovane/vir_queues/" + q + "/." + q; }

  Answers device(const std::string& name) const {
    // The order of the pairs matters, because the tag file is written in the order of the answers
    // and tests compare its full text.
    return {{"device_name", name}, {"transport_type", "network"}, {"network_host", "ps1.example"}};
  }
  Answers queue(const std::string& name, const std::string& dev) const {
    return {{"queue_name", name}, {"device_name", dev}, {"pdd", "laser5.b"}, {"ds_list", "pcl"}};
  }

  TestRoot root;
  FakeLp lp;
  std::vector<std::vector<std::string>> outputs;  // output of failed spooler commands shown
};

}  // namespace kvtest
