// Reply bodies built byte by byte for the decoder's tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvtest {

struct body {
  std::vector<uint8_t> b;
  body& u8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  body& u16(int v) { return u8(v >> 8).u8(v); }
  body& u32(uint32_t v) { return u16(static_cast<int>(v >> 16)).u16(static_cast<int>(v & 0xFFFF)); }
  body& str(const std::string& s) {
    u8(static_cast<int>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return u8(0);
  }
  body& raw(std::initializer_list<int> v) {
    for (int x : v) u8(x);
    return *this;
  }
  body& add(const body& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
  // A length-prefixed part: u16 length, then the part.
  body& sized(const body& o) { return u16(static_cast<int>(o.b.size())).add(o); }
  size_t size() const { return b.size(); }
};

// Adapter type 3 10.1.0.7 and type 1 10.1.0.5 port '1'.
inline body adapter3() { return body().raw({3, 10, 1, 0, 7}); }
inline body adapter1(int port = '1') { return body().raw({1, 10, 1, 0, 5, port}); }

// The head of a printer entry up to the information length.
inline body entry_head(const body& adapter = adapter3()) {
  return body().add(adapter).str("lab1").str("Laser").str("public").u16(4).u16(2).u16(0x0201).str("secret");
}

// A list of `count` entries, each `entry`.
inline body list_of(int count, const body& entry) {
  body l;
  l.u8(count);
  for (int i = 0; i < count; ++i) l.sized(entry);
  return l;
}

inline body input_entry() { return body().raw({1, 1, 0, 2}).u16(250).str("Tray 1").u8(7); }
inline body output_entry() { return body().u16(150).str("Top bin").u8(1); }
inline body option_entry() { return body().str("Duplex unit"); }
inline body supply_entry() { return body().raw({1, 0}).str("TONER:BLACK"); }
inline body head_entry() { return body().raw({7, 2}).str("Black cartridge"); }

// A printer entry with an information block and one entry in every list.
inline body full_entry() {
  body info = body().u8(1).u8(1).u32(8388608).str("Sim").str("1.2").str("SN1").raw({0x11, 0x22});
  return entry_head()
      .sized(info)
      .sized(list_of(1, input_entry()))
      .sized(list_of(1, output_entry()))
      .sized(list_of(1, option_entry()))
      .sized(list_of(1, supply_entry()))
      .sized(list_of(1, head_entry()));
}

}  // namespace kvtest
