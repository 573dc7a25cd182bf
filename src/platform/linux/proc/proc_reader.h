// Reads the state of the running system from a proc file system alone:
// each process's descriptors from its fd and fdinfo directories.
#ifndef VEMO_LINUX_PROC_READER_H
#define VEMO_LINUX_PROC_READER_H

#include <string>

#include "linux_facts.h"
#include "question_scope.h"

namespace vemo {
namespace linuxhost {

class TableOrder;

// Every process under procRoot except kernel threads, and every thread with
// a descriptor table of its own (tables tells, the kernel's order when
// null); a process that ends while it is read is left out. False when
// procRoot cannot be read at all. What scope cannot match may be read in
// part (see readSystem of system_reader.h).
bool readSystem(const std::string& procRoot, SystemFacts* system, TableOrder* tables = nullptr,
                const QuestionScope& scope = QuestionScope());
// Its first part, without the mapped files and sockets (readSharedFacts);
// with scope.pids, those processes and their ancestors alone.
bool readProcesses(const std::string& procRoot, SystemFacts* system,
                   const QuestionScope& scope = QuestionScope());

}  // namespace linuxhost
}  // namespace vemo

#endif
