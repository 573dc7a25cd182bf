// What the kernel says of two tasks' open file descriptions and descriptor
// tables (kcmp(2)), behind interfaces that tests replace with tables.
#ifndef VEMO_LINUX_KERNEL_ORDER_H
#define VEMO_LINUX_KERNEL_ORDER_H

namespace vemo {
namespace linuxhost {

// What the kernel says of two objects.
enum class Comparison {
    Before,   // the first sorts before the second
    Same,     // one object
    After,
    Refused,  // no permission for one of the tasks, or no support
    Gone,     // one of the tasks or descriptors no longer exists
};

// The kernel's order of open file descriptions. Tasks are thread ids: a
// process whose main thread has exited is compared through another.
class DescriptionOrder {
public:
    virtual ~DescriptionOrder() = default;
    virtual Comparison compare(long taskA, int fdA, long taskB, int fdB) = 0;
};

// The order kcmp(2) gives; takes calls from several threads at once.
class KernelDescriptionOrder : public DescriptionOrder {
public:
    Comparison compare(long taskA, int fdA, long taskB, int fdB) override;
};

// The kernel's order of descriptor tables: a thread that unshared its
// table has one of its own.
class TableOrder {
public:
    virtual ~TableOrder() = default;
    virtual Comparison compare(long taskA, long taskB) = 0;
};

class KernelTableOrder : public TableOrder {
public:
    Comparison compare(long taskA, long taskB) override;
};

}  // namespace linuxhost
}  // namespace vemo

#endif
