// How a Linux open file shows in a system file table entry: its open mode
// word, attribute bits, size and name.
#ifndef VEMO_LINUX_FILE_FIELDS_H
#define VEMO_LINUX_FILE_FIELDS_H

#include <cstdint>
#include <string>

#include "DosQProc.h"

namespace vemo {
namespace linuxhost {

const USHORT MODE_ACCESS_READ = 0x0000;
const USHORT MODE_ACCESS_WRITE = 0x0001;
const USHORT MODE_ACCESS_READ_WRITE = 0x0002;
const USHORT MODE_DENY_WRITE = 0x0020;
const USHORT MODE_DENY_NONE = 0x0040;
const USHORT MODE_NO_INHERIT = 0x0080;
const USHORT MODE_WRITE_THROUGH = 0x4000;

const USHORT ATTR_READ_ONLY = 0x01;
const USHORT ATTR_HIDDEN = 0x02;
const USHORT ATTR_DIRECTORY = 0x10;

// The mode word of a descriptor from its open flags (as fdinfo shows them,
// close-on-exec included).
USHORT openModeWord(unsigned flags);

// The mode word of the loader's open of a program file.
inline USHORT loaderModeWord() { return MODE_ACCESS_READ | MODE_DENY_WRITE; }

// Attribute bits from the file's mode bits (st_mode): directory, read-only.
USHORT modeAttributes(unsigned statMode);

// Attribute bits from the link text: hidden when the base name starts
// with ".".
USHORT nameAttributes(const std::string& link);

// Sizes of 4 GiB and more do not fit the 32-bit field.
ULONG clampedSize(std::uint64_t size);

// A link text as the report names it: "/" written as "\", control bytes as
// "?" so that no name can break a line or reach a terminal as a command.
std::string systemName(const std::string& link);

}  // namespace linuxhost
}  // namespace vemo

#endif
