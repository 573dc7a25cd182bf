// Heap blocks handed to the report core, which never releases what it is
// given: the platform keeps them, and they go with it.
#ifndef VEMO_OWNED_BLOCKS_H
#define VEMO_OWNED_BLOCKS_H

#include <memory>
#include <new>
#include <vector>

#include "DosQProc.h"

namespace vemo {

class OwnedBlocks {
public:
    // A block of cb bytes, or null when the heap has none.
    UCHAR* allocate(ULONG cb) {
        std::unique_ptr<UCHAR[]> block(new (std::nothrow) UCHAR[cb]);
        if (!block)
            return nullptr;
        blocks_.push_back(std::move(block));
        return blocks_.back().get();
    }

private:
    std::vector<std::unique_ptr<UCHAR[]>> blocks_;
};

}  // namespace vemo

#endif
