// Print-server firmware flash files.
//
// Layout, as far as the check reads it: at offset 100 a signature text, NUL-terminated within 99
// bytes, naming the kind; at 204 the size of the whole file (4 bytes) and at 208 the CRC-16 of the
// data (2 bytes), little-endian for kinds 1 to 3 and big-endian for kinds 4 to 8. The data runs
// from offset 214 (kinds 1 to 3) or 256 (kinds 4 to 8) to the end of the file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

constexpr size_t FLASH_SIGNATURE_AT = 100;
constexpr size_t FLASH_SIGNATURE_ROOM = 99;
constexpr size_t FLASH_LENGTH_AT = 204;
constexpr size_t FLASH_CRC_AT = 208;
constexpr size_t FLASH_MIN_SIZE = 215;
constexpr int FLASH_KINDS = 8;

// The signature of kind k is flash_signatures[k - 1].
extern const std::array<std::string_view, FLASH_KINDS> flash_signatures;

// Where the data of kind k (1..8) starts, and whether its numbers are big-endian.
size_t flash_data_start(int kind);
bool flash_big_endian(int kind);

// CRC-16/CCITT-FALSE (polynomial 0x1021, MSB first, no reflection, no final XOR). Pass the
// previous result to continue over a further piece; "123456789" gives 0x29B1.
uint16_t crc16_ccitt(const uint8_t* data, size_t size, uint16_t crc = 0xFFFF);

// The kind 1..8 of the flash file at `path`, or 0 (with one message) when the path names no
// regular file or the file is not a valid flash file. The file is read in pieces.
int valid_flash_file(const std::string& path);

// The same check over an image in memory; `name` stands in the messages.
int check_flash_image(const uint8_t* data, size_t size, std::string_view name);

}  // namespace kv
