// Files mapped into memory: read off each process's maps, and those that
// no descriptor holds, such as shared libraries and files mapped and then
// closed.
#ifndef VEMO_LINUX_MEMORY_MAPS_H
#define VEMO_LINUX_MEMORY_MAPS_H

#include <cstddef>
#include <vector>

#include "linux_facts.h"

namespace vemo {
namespace linuxhost {

// Appends to *objects the files a maps text names, once per device and
// inode, in the order of their first mapping, with the access of all their
// mappings. Mappings of no file (inode 0) are left out.
void parseMaps(const char* text, std::size_t length, std::vector<MappedObject>* objects);

// Fills system->mapped with the files the processes map that no descriptor
// of any process holds, once per device and inode; each is examined once,
// through map_files of the first process that maps it (which takes root),
// else through its path when that still leads to it.
void collectMappedFiles(int procDir, SystemFacts* system);

}  // namespace linuxhost
}  // namespace vemo

#endif
