#include "open_files.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>

namespace vemo {
namespace linuxhost {

bool KernelDescriptionOrder::compare(long pidA, int fdA, long pidB, int fdB, int* result) {
    long rc = syscall(SYS_kcmp, pid_t(pidA), pid_t(pidB), KCMP_FILE,
                      static_cast<unsigned long>(fdA), static_cast<unsigned long>(fdB));
    switch (rc) {
    case 0: *result = 0; return true;
    case 1: *result = -1; return true;
    case 2: *result = 1; return true;
    default: return false;
    }
}

namespace {

// Thrown out of a sort when the kernel's order fails for a pair.
struct OrderUnavailable {};

bool refBefore(const DescriptorRef& a, const DescriptorRef& b) {
    return std::tie(a.process, a.descriptor) < std::tie(b.process, b.descriptor);
}

// A bottom-up merge sort that never leaves the range, even when the order
// changes under it (a descriptor closed and reused during the sort).
template <typename Less>
void mergeSort(std::vector<DescriptorRef>& refs, Less less) {
    std::size_t n = refs.size();
    std::vector<DescriptorRef> merged(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            std::size_t mid = std::min(lo + width, n);
            std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                merged[k++] = less(refs[j], refs[i]) ? refs[j++] : refs[i++];
            while (i < mid)
                merged[k++] = refs[i++];
            while (j < hi)
                merged[k++] = refs[j++];
        }
        refs.swap(merged);
    }
}

std::string fileKey(const DescriptorFacts& d) {
    if (d.object.known && !d.link.empty() && d.link[0] == '/')
        return 'i' + std::to_string(d.object.device) + ':' + std::to_string(d.object.inode);
    return 'l' + d.link;
}

class Grouper {
public:
    Grouper(const SystemFacts& system, DescriptionOrder& order)
        : system_(system), order_(order) {}

    const DescriptorFacts& facts(const DescriptorRef& r) const {
        return system_.processes[r.process].descriptors[r.descriptor];
    }

    int kernelCompare(const DescriptorRef& a, const DescriptorRef& b) const {
        int result = 0;
        if (!order_.compare(system_.processes[a.process].pid, facts(a).fd,
                            system_.processes[b.process].pid, facts(b).fd, &result))
            throw OrderUnavailable();
        return result;
    }

    // Sorts refs so that each description's holders stand together, and
    // returns the sizes of the runs.
    std::vector<std::size_t> byKernel(std::vector<DescriptorRef>& refs) const {
        mergeSort(refs, [this](const DescriptorRef& a, const DescriptorRef& b) {
            return kernelCompare(a, b) < 0;
        });
        std::vector<std::size_t> runs{1};
        for (std::size_t i = 1; i < refs.size(); ++i) {
            if (kernelCompare(refs[i - 1], refs[i]) == 0)
                ++runs.back();
            else
                runs.push_back(1);
        }
        return runs;
    }

    std::tuple<unsigned, std::uint64_t> sameness(const DescriptorRef& r) const {
        return std::make_tuple(facts(r).flags & ~unsigned(O_CLOEXEC), facts(r).position);
    }

    std::vector<std::size_t> byFlagsAndPosition(std::vector<DescriptorRef>& refs) const {
        mergeSort(refs, [this](const DescriptorRef& a, const DescriptorRef& b) {
            return sameness(a) < sameness(b);
        });
        std::vector<std::size_t> runs{1};
        for (std::size_t i = 1; i < refs.size(); ++i) {
            if (sameness(refs[i - 1]) == sameness(refs[i]))
                ++runs.back();
            else
                runs.push_back(1);
        }
        return runs;
    }

    OpenFile split(std::vector<DescriptorRef> refs) const {
        OpenFile file;
        if (refs.size() == 1) {
            file.descriptions.push_back(Description{refs});
            return file;
        }
        std::vector<DescriptorRef> sorted = refs;
        std::vector<std::size_t> runs;
        try {
            runs = byKernel(sorted);
        } catch (const OrderUnavailable&) {
            sorted = refs;
            runs = byFlagsAndPosition(sorted);
        }
        auto at = sorted.begin();
        for (std::size_t run : runs) {
            Description description{std::vector<DescriptorRef>(at, at + std::ptrdiff_t(run))};
            std::sort(description.holders.begin(), description.holders.end(), refBefore);
            file.descriptions.push_back(std::move(description));
            at += std::ptrdiff_t(run);
        }
        std::sort(file.descriptions.begin(), file.descriptions.end(),
                  [](const Description& a, const Description& b) {
                      return refBefore(a.holders.front(), b.holders.front());
                  });
        return file;
    }

private:
    const SystemFacts& system_;
    DescriptionOrder& order_;
};

}  // namespace

std::vector<OpenFile> groupOpenFiles(const SystemFacts& system, DescriptionOrder& order) {
    std::vector<std::vector<DescriptorRef>> members;
    std::unordered_map<std::string, std::size_t> fileOfKey;
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        const std::vector<DescriptorFacts>& descriptors = system.processes[p].descriptors;
        for (std::size_t d = 0; d < descriptors.size(); ++d) {
            auto found = fileOfKey.emplace(fileKey(descriptors[d]), members.size());
            if (found.second)
                members.emplace_back();
            members[found.first->second].push_back(DescriptorRef{p, d});
        }
    }
    Grouper grouper(system, order);
    std::vector<OpenFile> files;
    files.reserve(members.size());
    for (std::vector<DescriptorRef>& refs : members)
        files.push_back(grouper.split(std::move(refs)));
    return files;
}

}  // namespace linuxhost
}  // namespace vemo
