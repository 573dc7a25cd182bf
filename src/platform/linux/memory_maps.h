// Files mapped into memory: read off each process's maps, and those that
// no descriptor holds, such as shared libraries and files mapped and then
// closed.
#ifndef VEMO_LINUX_MEMORY_MAPS_H
#define VEMO_LINUX_MEMORY_MAPS_H

#include <cstddef>
#include <vector>

#include "linux_facts.h"
#include "question_scope.h"

namespace vemo {
namespace linuxhost {

// Appends to *objects the files a maps text names, once per device and
// inode, in the order of their first mapping, with the access of all their
// mappings. Mappings of no file (inode 0) are left out.
void parseMaps(const char* text, std::size_t length, std::vector<MappedObject>* objects);

// Adds a mapping to the objects of one process from first on, joining it
// to the one before where it is of the same file; then mergeMappings
// leaves one entry per file, where it first showed, with the access of all.
void addMapping(std::vector<MappedObject>* objects, std::size_t first, MappedObject object);
void mergeMappings(std::vector<MappedObject>* objects, std::size_t first);

// Fills system->mapped with the files the processes map that no descriptor
// of any process holds, once per device and inode; each is examined once,
// through map_files of the first process that maps it (which takes root),
// else through its path when that still leads to it. A mapping read
// without its path takes it from the maps of the task that maps it, where
// scope may match it.
void collectMappedFiles(int procDir, SystemFacts* system,
                        const QuestionScope& scope = QuestionScope());

}  // namespace linuxhost
}  // namespace vemo

#endif
