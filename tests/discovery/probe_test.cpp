// How the probe classifies what answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/probe.h"

namespace {

// Gives made-up description texts and reply bytes to the probe's classification functions and
// checks the type, model or ports they derive. The NPA tests follow a probe's course: the model
// from a first reply, a request built from the port list, the adapter type from port count and
// model, and the ports found in the last reply. port_list() and entries() build the replies those
// functions take apart. The tests share no state, and several cases cut a reply short to pin down
// what is returned then.
TEST(ProbeClassification, SystemDescriptions) {
  struct Case {
    const char* descr;
    int type;
    const char* model;
  } cases[] = {
      {"IBM Network Printer 24", 11, "IBM Network Printer 24"},
      {"IBM InfoPrint 70", 11, "IBM InfoPrint 70"},
      {"IBM Network Station", -1, ""},
      {"Tektronix Phaser 740, rev 2", 12, "Tektronix Phaser 740"},
      {"Tektronix, Inc. Phaser 350", 12, "Tektronix, Inc. Phaser 350"},
      {"Xerox DocuPrint N17", 13, "Xerox DocuPrint N17"},
      {"Kyocera FS-1700", 14, "Kyocera FS-1700"},
      {"HP ETHERNET MULTI-ENVIRONMENT,JETDIRECT,JD24", 5, ""},
      {"Linux box 6.1", -1, ""},
  };
  // A comma after the model number ends the model text, as in "Phaser 740, rev 2", but the comma
  // in "Tektronix, Inc." does not. Type 5 and the unrecognised -1 both come with an empty model.
  for (const auto& c : cases) {
    kv::description_class r = kv::classify_description(c.descr);
    EXPECT_EQ(r.type, c.type) << c.descr;
    EXPECT_EQ(r.model, c.model) << c.descr;
  }
  // The model runs from "MODEL:" to the next semicolon or, without one, to the end of the text.
  EXPECT_EQ(kv::jetdirect_model("MFG:X;MODEL:LaserJet 4;"), "LaserJet 4");
  EXPECT_EQ(kv::jetdirect_model("MFG:X;MODEL:LaserJet 5"), "LaserJet 5");
  EXPECT_EQ(kv::jetdirect_model("MFG:X;"), "Unknown Printer");
}

TEST(ProbeNpa, ModelFromTheFirstReply) {
  struct Case {
    uint8_t status;
    std::vector<uint8_t> d;
    uint16_t model;
  } cases[] = {
      {0, {0, 6, 0x15, 2, 0x00, 0x00}, 7},   {0, {0, 6, 0x15, 2, 0x00, 0x02}, 15},
      {0, {0, 6, 0x15, 2, 0x00, 0x81}, 9},   {0, {0, 6, 0x15, 2, 0x01, 0x00}, 21},
      {0, {0, 6, 0x15, 2, 0x01, 0x7F}, 22},  {0, {0, 6, 0x15, 2, 0x02, 0x00}, 0},
      {0, {0, 6, 0x15, 4}, 0xFFFF},          {0x84, {0, 6, 0x15, 4, 0, 1}, 0xFFFF},
      {0, {0, 6}, 0xFFFF},  // too short to say
  };
  // 0xFFFF means that the reply gave no model, here because of status 0x84 or a reply of only four
  // or two bytes. It is distinct from 0, the result for the complete reply ending in 0x02, 0x00.
  for (const auto& c : cases) EXPECT_EQ(kv::npa_model_from_reply(c.status, c.d), c.model);
}

// Four header bytes, the last being 16, the size of the eight two-byte entries that follow. Slots
// beyond the given kinds are filled with 0xFF, so port_list({2, 2}) has two used entries and six
// unused ones; kinds after the eighth are dropped.
std::vector<uint8_t> port_list(std::vector<uint8_t> kinds) {
  std::vector<uint8_t> d = {0, 6, 0x0C, 16};
  for (size_t i = 0; i < 8; ++i) {
    d.push_back(i < kinds.size() ? kinds[i] : 0xFF);
    d.push_back(0);
  }
  return d;
}

TEST(ProbeNpa, PortRequestFromThePortKinds) {
  kv::npa_port_plan p = kv::npa_plan_ports(port_list({2, 2}));
  ASSERT_TRUE(p.ok);
  // Two ports of kind 2 are counted in kinds[2] but asked for through one group, 0x10.
  EXPECT_EQ(p.request, (std::vector<uint8_t>{0, 0x10, 3, 0x10, 2}));
  EXPECT_EQ(p.kinds[2], 2);
  p = kv::npa_plan_ports(port_list({1, 1, 1, 0, 0, 2}));
  ASSERT_TRUE(p.ok);
  // The three ports of kind 1 take the groups 0x81, 0x82 and 0x91 in turn, four bytes each; the
  // kind 2 port adds four more. With the leading 0 that makes 1 + 3 * 4 + 4 = 17 bytes, and the
  // entries of kind 0 add nothing.
  EXPECT_EQ(p.request, (std::vector<uint8_t>{0, 0x81, 2, 0x81, 1, 0x82, 2, 0x82, 1, 0x91, 2, 0x91, 1, 0x10, 3, 0x10, 2}));
  EXPECT_EQ(p.kinds[1], 3);
  EXPECT_FALSE(kv::npa_plan_ports(port_list({1, 7})).ok);
  EXPECT_FALSE(kv::npa_plan_ports({0, 6, 0x0C, 16, 1, 0}).ok) << "a short port list ends the probe";
}

TEST(ProbeNpa, AdapterTypeFromPortsAndModel) {
  struct Case {
    int ports;
    uint16_t model;
    int kind1;
    int type;
  } cases[] = {{3, 2, 0, 20}, {3, 0xFFFF, 0, 4}, {1, 0xFFFF, 1, 3}, {2, 0xFFFF, 0, 3}, {1, 1, 1, 17},
               {1, 9, 1, 8},  {1, 16, 0, 16},    {1, 1, 0, 0},      {2, 7, 0, 9},      {3, 9, 0, 10},
               {4, 1, 0, 0}};
  // Without a model (0xFFFF) the port count decides: 3 ports give type 4, 1 or 2 ports type 3.
  // With a model the other values still matter: model 1 on one port is type 17 if kind1 is 1 and
  // type 0 if it is 0.
  for (const auto& c : cases) EXPECT_EQ(kv::npa_adapter_type(c.ports, c.model, c.kind1), c.type) << c.ports << "/" << c.model;
}

// Each port takes a state item and a model item, both made of group, item number, length and
// value: group 0x81 with state 0 and model "A" becomes 0x81 2 1 0, then 0x81 1 1 'A'. The length
// is a single byte, so keep models under 256 characters.
std::vector<uint8_t> entries(std::vector<std::tuple<uint8_t, uint8_t, std::string>> ports) {
  std::vector<uint8_t> d = {0};
  for (auto& [g, state, model] : ports) {
    d.insert(d.end(), {g, 2, 1, state, g, 1, static_cast<uint8_t>(model.size())});
    d.insert(d.end(), model.begin(), model.end());
  }
  return d;
}

TEST(ProbeNpa, PortsFromTheLastReply) {
  auto d = entries({{0x81, 0, "A"}, {0x82, 1, "B"}, {0x91, 0, "C"}, {0x11, 1, "D"}});
  // Only 0x81 is reported: 0x82 drops out for its state 1, and 0x91 does not appear although its
  // state is 0.
  auto found = kv::npa_ports_from_reply(d, false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].digit, 1);
  EXPECT_EQ(found[0].model, "A");
  found = kv::npa_ports_from_reply(d, true);  // -i: states count as 0, except for group 0x11
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].digit, 2);
  EXPECT_EQ(found[1].model, "B");
  EXPECT_EQ(kv::npa_ports_from_reply(entries({{0x81, 0, "A"}, {0x55, 0, "X"}, {0x82, 0, "B"}}), false).size(), 1u)
      << "an unknown group ends the walk";
  // A model text that runs past the reply is empty; any cut is safe.
  auto cut = entries({{0x81, 0, "LongModelName"}});
  // The length byte still says 13 while 10 characters are left. The port itself is kept.
  cut.resize(cut.size() - 3);
  found = kv::npa_ports_from_reply(cut, false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].model, "");
  auto full = entries({{0x81, 0, "A"}, {0x82, 0, "B"}});
  // Tries every cut from nothing up to the whole 17 bytes, including those inside an item's
  // header.
  for (size_t n = 0; n <= full.size(); ++n) {
    std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<long>(n));
    EXPECT_LE(kv::npa_ports_from_reply(part, false).size(), 2u);
  }
}

}  // namespace
