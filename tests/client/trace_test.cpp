// The protocol trace: stream, areas, dump layouts and packet lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_root.h"
#include "transport_fixture.h"

namespace kvtest {
namespace {

using namespace kv;

// The bytes of every hex dump in a trace, joined.
std::string dumped_bytes(const std::string& trace) {
  // Works line by line and joins the bytes without gaps, so a word cut between two dump lines or
  // two fragments is still found.
  std::istringstream in(trace);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) != 0) continue;
    // Each byte takes three columns, two hex digits and a blank. The loop ends at the tab before
    // the text column, at the padding of a short line, or at once on a message line such as
    // KV_DATA, whose first letter is no hex digit.
    for (size_t i = 2; i + 2 < line.size() && line[i + 2] == ' ' && isxdigit(line[i]) && isxdigit(line[i + 1]); i += 3)
      out += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
  }
  return out;
}

class TraceTest : public TransportTest {
 protected:
  std::string dir;
  std::string path;

  void SetUp() override {
    TransportTest::SetUp();
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/kvtraceXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/trace";
  }
  void TearDown() override {
    TransportTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  void open_trace(uint32_t level) {
    // The level must be set before opening, because debug_open opens nothing at level zero.
    debug_level = level;
    ASSERT_EQ(debug_open(path.c_str()), 1);
  }
  std::string text() {
    // The trace is written through a buffered stream and read back through another one, so
    // unflushed lines would be missing. After the trace is closed there is nothing to flush.
    if (debug_file) std::fflush(debug_file);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TraceTest, HexDumpLayout) {
  open_trace(KV_TRACE_PACKET);
  Bytes b;
  // Sixteen printable bytes, A to P, fill the first line. The other four are 216 to 219, shown as
  // d8 to db and as dots in the text column.
  for (int i = 0; i < 20; ++i) b.push_back(static_cast<uint8_t>(i < 16 ? 'A' + i : 200 + i));
  debug_hex_dump(b.data(), b.size(), 1);
  debug_hex_dump(b.data(), 3, 0);
  std::string blanks;
  // The second line lacks 12 bytes of three columns each, and the padding keeps its text column
  // under the first one. The last dump, of 3 bytes, lacks 13 and has no text column.
  for (int i = 0; i < 12; ++i) blanks += "   ";
  EXPECT_EQ(text(),
            "| 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 \tABCDEFGHIJKLMNOP\n"
            "| d8 d9 da db " + blanks + "\t....\n"
            "| 41 42 43 " + blanks + "   \n");
}

struct HeaderCase {
  uint16_t flags;
  uint8_t command, subcommand;
  const char* flag_line;
  const char* command_line;
};

TEST_F(TraceTest, HeaderDumpLines) {
  const HeaderCase cases[] = {
      {KV_ACK, 2, 6, "| \tACK\n", "|\tOp panel, Press button\n"},
      {0, 5, 1, "| \n", "|\tAdapter, Reset adapter\n"},
      {KV_ERROR | KV_CONTINUE, 6, 3, "| \tCONTINUE\tERROR\n", "|\tServer info, Server version\n"},
      {0xFF, 4, 1, "| \tACK\tFIN\tDONE\tRETRANSMIT\tCONTINUE\tERROR\tUNSOLICITED\n", "|\tPrinter, \n"},
      {KV_FIN, 7, 1, "| \tFIN\n", "|\tUKNOWN command, \n"},
  };
  for (const auto& c : cases) {
    // Starts each case with a newly opened trace, so that text() returns the lines of this case
    // alone.
    detail::trace_reset_for_tests();
    open_trace(KV_TRACE_PACKET);
    Bytes d = datagram(c.flags, 0x12, 0x3456, 0x78, c.command, c.subcommand);
    debug_header_dump(d.data(), d.size());
    std::string t = text();
    char second[64];
    std::snprintf(second, sizeof second, "|\t\tcommand(%02x) subcommand(%02x)\n|\n", c.command, c.subcommand);
    // The length 0b is 11, the value of a request without data.
    std::string expected = std::string("| KV Header:\tlen(0b) cli_ident(3456) srv_ident(78) seq(12)\n") + second +
                           c.flag_line + c.command_line;
    ASSERT_GT(t.find('\n'), 0u);
    // The first line is only required not to be empty; the comparison starts behind it.
    EXPECT_EQ(t.substr(t.find('\n') + 1), expected) << c.command_line;
  }
}

TEST_F(TraceTest, CommandNames) {
  EXPECT_STREQ(debug_command_name(2, 2), "Op panel, Lock panel");
  // An unknown subcommand keeps the name of its command and leaves the second part empty, while an
  // unknown command, even a negative one, gives one fixed text.
  EXPECT_STREQ(debug_command_name(1, 0), "Printer list, ");
  EXPECT_STREQ(debug_command_name(6, 6), "Server info, ");
  EXPECT_STREQ(debug_command_name(7, 1), "UNKNOWN command");
  EXPECT_STREQ(debug_command_name(-1, 1), "UNKNOWN command");
}

TEST_F(TraceTest, LevelZeroOpensNothing) {
  debug_level = 0;
  EXPECT_EQ(debug_open(path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Sending at level zero must not open the trace later on its own either.
  send(6, 2);
  EXPECT_EQ(debug_file, nullptr);
}

TEST_F(TraceTest, DashMeansStandardOutput) {
  debug_level = KV_TRACE_PACKET;
  ASSERT_EQ(debug_open("-"), 1);
  EXPECT_EQ(debug_file, stdout);
}

TEST_F(TraceTest, FileIsPrivateAndNeverFollowsALink) {
  write_file(path, "old contents that must go\n", 0644);
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  open_trace(KV_TRACE_PACKET);
  debug_printf("x\n");
  // The complete text is compared, so a remainder of the old contents would fail here.
  EXPECT_EQ(text(), "x\n");
  detail::trace_reset_for_tests();

  std::string fresh = dir + "/fresh";
  debug_level = KV_TRACE_PACKET;
  ASSERT_EQ(debug_open(fresh.c_str()), 1);
  struct stat sb {};
  ASSERT_EQ(stat(fresh.c_str(), &sb), 0);
  // A new trace file can be read and written by its owner alone.
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  detail::trace_reset_for_tests();

  std::string target = dir + "/target";
  write_file(target, "keep\n");
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  debug_level = KV_TRACE_PACKET;
  testing::internal::CaptureStderr();
  // The link is refused rather than followed: the message names it, tracing is switched off and
  // the file behind it keeps its contents.
  EXPECT_EQ(debug_open(link.c_str()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(link), std::string::npos);
  EXPECT_EQ(debug_level, 0u);  // tracing is off
  EXPECT_EQ(read_file(target), "keep\n");
}

TEST_F(TraceTest, PacketAreaAloneGivesOnlyPacketLines) {
  open_trace(KV_TRACE_PACKET);
  uint16_t id = send(6, 6, {}, kv_callback(record_raw));
  // These three datagrams take the request through its whole life: the acknowledgement, a data
  // packet that is answered with ACK and FIN, and the DONE that completes it.
  feed(datagram(KV_ACK, 0, id, 0, 6, 6));
  feed(datagram(0, 0, id, 9, 6, 7, bytes_of("hi")));
  feed(datagram(KV_DONE, 0, id, 9, 6, 7));
  std::string t = text();
  // Each line must occur somewhere, in no checked order. The last one is the reply's data, hi
  // being 68 69 in hex.
  for (const char* line :
       {"| KV_SEND --> 127.0.0.1\n", "| KV_DATA:\n", "| kv_recv_packet: from 127.0.0.1 (9199)\n", "| KV data:\n",
        "| Got an ACK\n", "| Got the last ACK\n", "| This is a data packet so ack it and process data.\n",
        "| kv_recv_packet:SEND ACK:  127.0.0.1 (9199)\n", "| Found session for data\n",
        "| adding data to active session\n", "| Got all the data.  Send a FIN. \n",
        "| kv_recv_packet:SEND FIN:  127.0.0.1 (9199)\n", "| Got a DONE\n",
        "| Complete command found.  Combine the data now.\n", "| 68 69 "})
    EXPECT_NE(t.find(line), std::string::npos) << line;
  // Lookup and table lines belong to other areas, which are off here.
  EXPECT_EQ(t.find("Looking for"), std::string::npos);
  EXPECT_EQ(t.find("Table"), std::string::npos);
  EXPECT_EQ(t.rfind("---", 0), 0u);  // each packet trace starts with a line of dashes
}

TEST_F(TraceTest, LookupAndTableAreas) {
  open_trace(KV_TRACE_LOOKUP | KV_TRACE_TABLE);
  uint16_t id = send(6, 2);
  feed(datagram(KV_ACK, 0, id, 0, 6, 2));
  std::string t = text();
  EXPECT_NE(t.find("| Looking for client sentq 1\n"), std::string::npos);
  EXPECT_NE(t.find("| Looking for client session 1\n"), std::string::npos);
  EXPECT_NE(t.find("| Find sentq for 1\n"), std::string::npos);
  EXPECT_NE(t.find("| Table: \n|Position 0\t--> 0001\n------------\n"), std::string::npos);
  EXPECT_NE(t.find("|Position 0\t--> (06,02)\n"), std::string::npos);
  // The opposite check: with the packet area off, sending leaves no packet lines.
  EXPECT_EQ(t.find("KV_SEND"), std::string::npos);
}

TEST_F(TraceTest, TransmitTimeoutLine) {
  open_trace(KV_TRACE_TIMEOUT);
  send(1, 2, Bytes{3, 10, 0, 0, 1});
  io.now += KV_COMMAND_LIMIT_MS;
  kv_sentq_timeouts();
  // Comparing the whole text shows that this area writes the one line and nothing else.
  EXPECT_EQ(text(), "TRANSMIT TIMEOUT OF Printer list, Get printer entry\n");
}

TEST_F(TraceTest, CommunitiesNeverReachTheTrace) {
  open_trace(KV_TRACE_PACKET);
  // Add printer: adapter, name, read community, write community.
  Bytes req{3, 10, 0, 0, 1};
  for (std::string s : {"printer-one-in-hall", "rdsecret", "wrsecret"}) {
    // Each string is sent as a length byte, its characters and a closing zero.
    req.push_back(static_cast<uint8_t>(s.size()));
    req.insert(req.end(), s.begin(), s.end());
    req.push_back(0);
  }
  kv_set_packet_size(64);  // the write community is cut across two fragments
  // The request has 46 bytes and the write community starts at offset 37. With 38 bytes per
  // fragment, its w ends the first datagram and the rest opens the second, so hiding it needs the
  // position within the whole request.
  uint16_t id = send(1, 3, req);
  feed(datagram(KV_ACK, 0, id, 0, 1, 3));
  // The printer entry that answers it.
  Bytes entry{3, 10, 0, 0, 1};
  for (std::string s : {"lp1", "desc", "rdsecret"}) {
    entry.push_back(static_cast<uint8_t>(s.size()));
    entry.insert(entry.end(), s.begin(), s.end());
    entry.push_back(0);
  }
  entry.insert(entry.end(), {0, 1, 0, 2, 0, 3});
  entry.insert(entry.end(), {8, 'w', 'r', 's', 'e', 'c', 'r', 'e', 't', 0, 0, 0});
  // The cut at 30 falls inside the six bytes of numbers after the read community. The second
  // fragment thus starts in the middle of a field, with the write community two bytes further on.
  Bytes first(entry.begin(), entry.begin() + 30), second(entry.begin() + 30, entry.end());
  feed(datagram(KV_CONTINUE, 0, id, 4, 1, 8, first));
  feed(datagram(0, 1, id, 4, 1, 8, second));
  std::string t = text();
  std::string dumped = dumped_bytes(t);
  // The harmless fields must still be readable, which shows that the dumps were written and not
  // simply left out.
  EXPECT_NE(dumped.find("printer-one-in-hall"), std::string::npos);
  EXPECT_NE(dumped.find("desc"), std::string::npos);
  // The shorter endings catch a community that is only partly hidden, for example after a cut. The
  // plain trace covers the text column and the joined bytes cover the hex column.
  for (const char* secret : {"secret", "ecret", "cret"}) {
    EXPECT_EQ(t.find(secret), std::string::npos) << secret;
    EXPECT_EQ(dumped.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace kvtest
