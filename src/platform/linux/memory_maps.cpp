#include "memory_maps.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "mount_table.h"
#include "proc_files.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {
namespace {

// Bounds the threads by the work: 200 files allow at most 200 / 64 + 1 = 4 threads, fewer than 64
// files just one.
const std::size_t OBJECTS_PER_THREAD = 64;

struct IdentityHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
        // Multiplying one half first keeps swapped pairs apart; a plain XOR would give (1, 2) and
        // (2, 1) the same value, 3.
        return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
};
typedef std::pair<std::uint64_t, std::uint64_t> Identity;
typedef std::unordered_set<Identity, IdentityHash> Identities;

// Steps over one field and the spaces behind it. It stops at end, so calls can be chained on a
// short line without a check after each.
const char* skipField(const char* p, const char* end) {
    while (p < end && *p != ' ')
        ++p;
    while (p < end && *p == ' ')
        ++p;
    return p;
}

// File systems whose files a server gives (network ones, FUSE): a path on
// them is never walked, since the walk waits on the server, which may not
// answer.
bool servedFileSystem(const std::string& type) {
    static const char* const served[] = {"fuse", "nfs",   "cifs",     "smb",      "ceph",
                                         "9p",   "afs",   "coda",     "virtiofs", "lustre",
                                         "gfs2", "ocfs2", "orangefs", "glusterfs", "autofs"};
    for (const char* prefix : served)
        if (type.compare(0, std::strlen(prefix), prefix) == 0)
            return true;
    return false;
}

// The served file systems this process's mount table shows (none where it
// cannot be read): their devices, and where they are mounted, since a
// walk of any path through one waits on its server.
struct Served {
    std::unordered_set<std::uint64_t> devices;
    std::vector<std::string> points;
    bool walksThrough(const std::string& path) const {
        for (const std::string& point : points)
            if (path.compare(0, point.size(), point) == 0 &&
                (path.size() == point.size() || path[point.size()] == '/' || point == "/"))
                return true;
        return false;
    }
};

void servedFileSystems(int procDir, Served* served) {
    std::string text;
    if (!readFileAt(procDir, "self/mountinfo", &text))
        return;
    for (MountedFilesystem& mount : parseMountTable(text)) {
        if (!servedFileSystem(mount.type))
            continue;
        served->devices.insert(mount.device);
        served->points.push_back(std::move(mount.point));
    }
}

// One line, "start-end perms offset major:minor inode   path"; false for a
// line of no file.
bool parseLine(const char* line, const char* end, MappedObject* object) {
    const char* range = line;
    const char* perms = skipField(line, end);
    // All four permission characters must be there, since perms[3] is read below.
    if (perms + 4 > end)
        return false;
    const char* offset = skipField(perms, end);
    const char* device = skipField(offset, end);
    char* after = nullptr;
    // Device numbers are hexadecimal: "fd:01" is major 253, minor 1.
    unsigned long major = std::strtoul(device, &after, 16);
    // strtoul does not know end and skips newlines, so on a short line it may read into the next
    // one; a stop at or past end rejects the line.
    if (after >= end || *after != ':')
        return false;
    unsigned long minor = std::strtoul(after + 1, &after, 16);
    const char* inode = skipField(device, end);
    std::uint64_t number = std::strtoull(inode, &after, 10);
    // Here after may equal end: a line without a path is still a file, with an empty path.
    if (number == 0 || after > end)
        return false;
    const char* path = after;
    while (path < end && *path == ' ')
        ++path;
    object->device = std::uint64_t(makedev(major, minor));
    object->inode = number;
    // A private mapping never writes its file, whatever its own pages allow.
    object->access = (perms[0] == 'r' ? ACCESS_READ : 0) |
                     (perms[1] == 'w' && perms[3] == 's' ? ACCESS_WRITE : 0);
    // Leaves out the space before perms. The range later serves as a file name in map_files, so
    // "7f00-7f10 r--p" must give exactly "7f00-7f10".
    object->range.assign(range, std::size_t(perms - 1 - range));
    object->path.assign(path, std::size_t(end - path));
    return true;
}

}  // namespace

void addMapping(std::vector<MappedObject>* objects, std::size_t first, MappedObject object) {
    // A file's mappings mostly follow each other.
    MappedObject* last = objects->size() > first ? &objects->back() : nullptr;
    // Only the access is joined; range and path stay those of the first mapping. Entries before
    // first are not touched, as they are not this process's.
    if (last && last->device == object.device && last->inode == object.inode)
        last->access |= object.access;
    else
        objects->push_back(std::move(object));
}

// Sorts indexes rather than entries, so that repeats meet while the entries keep their places.
// With files A, B, A at 0, 1, 2 and A sorting first, the order is 0, 2, 1; entry 2 adds its access
// to entry 0 and is dropped, which leaves A, B.
void mergeMappings(std::vector<MappedObject>* objects, std::size_t first) {
    // Those that do not: one entry per file, where it first showed.
    std::vector<std::size_t> order;
    for (std::size_t i = first; i < objects->size(); ++i)
        order.push_back(i);
    auto key = [objects](std::size_t i) {
        // The index comes last in the key so that each run of one file starts with its first
        // showing, the entry that is kept.
        return std::make_tuple((*objects)[i].device, (*objects)[i].inode, i);
    };
    std::sort(order.begin(), order.end(),
              [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<bool> drop(objects->size(), false);
    bool any = false;
    for (std::size_t k = 0; k < order.size();) {
        MappedObject& kept = (*objects)[order[k]];
        std::size_t j = k + 1;
        for (; j < order.size(); ++j) {
            const MappedObject& again = (*objects)[order[j]];
            if (again.device != kept.device || again.inode != kept.inode)
                break;
            kept.access |= again.access;
            drop[order[j]] = true;
            any = true;
        }
        k = j;
    }
    if (!any)
        return;
    std::size_t out = first;
    for (std::size_t i = first; i < objects->size(); ++i) {
        if (drop[i])
            continue;
        // An entry already in place is not moved onto itself, which could lose its strings.
        if (out != i)
            (*objects)[out] = std::move((*objects)[i]);
        ++out;
    }
    objects->resize(out);
}

// The byte after the text must be readable and end a number, as a std::string's NUL does, because
// parseLine's number parsing is not bounded by length.
void parseMaps(const char* text, std::size_t length, std::vector<MappedObject>* objects) {
    std::size_t first = objects->size();
    const char* end = text + length;
    MappedObject object;
    for (const char* line = text; line < end;) {
        const char* newline = static_cast<const char*>(std::memchr(line, '\n', std::size_t(end - line)));
        // A last line without a newline runs to the end of the text.
        const char* lineEnd = newline ? newline : end;
        if (parseLine(line, lineEnd, &object))
            addMapping(objects, first, object);
        line = lineEnd + 1;
    }
    mergeMappings(objects, first);
}

void collectMappedFiles(int procDir, SystemFacts* system, const QuestionScope& scope) {
    Identities held;
    for (const ProcessFacts& p : system->processes) {
        for (const DescriptorFacts& d : p.descriptors) {
            if (d.object.known)
                held.emplace(d.object.device, d.object.inode);
        }
    }
    // The unheld files in order of their first mapping, and where to
    // examine each.
    std::unordered_map<Identity, std::size_t, IdentityHash> rowOf;
    std::vector<std::string> examineAt;
    // Rows whose mappings came without a path, and the task that maps each.
    std::vector<std::pair<std::size_t, long>> withoutPath;
    system->mapped.clear();
    for (ProcessFacts& p : system->processes) {
        for (MappedObject& m : p.mapped) {
            Identity id(m.device, m.inode);
            p.mappedIds.push_back(ObjectId{m.device, m.inode});
            if (held.count(id))
                continue;
            auto found = rowOf.find(id);
            if (found != rowOf.end()) {
                system->mapped[found->second].access |= m.access;
                continue;
            }
            rowOf.emplace(id, system->mapped.size());
            if (m.path.empty())
                withoutPath.emplace_back(system->mapped.size(), p.task);
            MappedFile file;
            file.device = m.device;
            file.inode = m.inode;
            file.access = m.access;
            file.path = std::move(m.path);
            system->mapped.push_back(std::move(file));
            examineAt.push_back(std::to_string(p.task) + "/map_files/" + m.range);
        }
        p.mapped.clear();
        p.mapped.shrink_to_fit();
    }

    std::vector<ObjectStat> objects(system->mapped.size());
    const std::size_t threads =
        std::min<std::size_t>(usefulThreads(), system->mapped.size() / OBJECTS_PER_THREAD + 1);
    std::atomic<std::size_t> next(0);
    runOnThreads(
        [&]() {
            for (std::size_t i = next++; i < objects.size(); i = next++)
                objects[i] = statAt(procDir, examineAt[i].c_str());
        },
        threads);

    // Their paths as maps shows them, read once for each task that first
    // maps such a file: of a file that may be asked about, or one that
    // is yet to be examined through its path.
    auto wanted = [&](const std::pair<std::size_t, long>& row) {
        const ObjectStat& object = objects[row.first];
        return !object.known || scope.mayMatch(object.device, object.inode);
    };
    if (!scope.whole)
        withoutPath.erase(std::remove_if(withoutPath.begin(), withoutPath.end(),
                                         [&](const std::pair<std::size_t, long>& row) {
                                             return !wanted(row);
                                         }),
                          withoutPath.end());
    std::sort(withoutPath.begin(), withoutPath.end(),
              [](const std::pair<std::size_t, long>& a, const std::pair<std::size_t, long>& b) {
                  return a.second < b.second;
              });
    std::vector<MappedObject> mapsObjects;
    auto readMapsOf = [&](long task) {
        std::string maps;
        mapsObjects.clear();
        if (readFileAt(procDir, (std::to_string(task) + "/maps").c_str(), &maps))
            parseMaps(maps.data(), maps.size(), &mapsObjects);
    };
    auto takePath = [&](std::size_t row) {
        MappedFile& file = system->mapped[row];
        for (const MappedObject& object : mapsObjects) {
            if (object.device == file.device && object.inode == file.inode)
                file.path = object.path;
        }
        return !file.path.empty();
    };
    std::unordered_map<Identity, std::size_t, IdentityHash> missing;
    for (std::size_t k = 0; k < withoutPath.size();) {
        long task = withoutPath[k].second;
        readMapsOf(task);
        for (; k < withoutPath.size() && withoutPath[k].second == task; ++k) {
            const std::size_t row = withoutPath[k].first;
            if (!takePath(row))
                missing.emplace(Identity(system->mapped[row].device, system->mapped[row].inode), row);
        }
    }
    // A task that has ended or run another program since the walk maps the
    // file no more: a later one that mapped it gives the path.
    for (const ProcessFacts& p : system->processes) {
        if (missing.empty())
            break;
        bool mapsMissing = false;
        for (const ObjectId& id : p.mappedIds)
            mapsMissing = mapsMissing || missing.count(Identity(id.device, id.inode));
        if (!mapsMissing)
            continue;
        readMapsOf(p.task);
        for (auto row = missing.begin(); row != missing.end();)
            row = takePath(row->second) ? missing.erase(row) : std::next(row);
    }
    // Without root, the path may still lead to the very file, but never
    // through a server's file system.
    Served served;
    if (std::any_of(objects.begin(), objects.end(), [](const ObjectStat& o) { return !o.known; }))
        servedFileSystems(procDir, &served);
    next = 0;
    runOnThreads(
        [&]() {
            for (std::size_t i = next++; i < objects.size(); i = next++) {
                MappedFile& file = system->mapped[i];
                ObjectStat object = objects[i];
                if (!object.known && !served.devices.count(file.device) &&
                    !served.walksThrough(file.path) &&
                    !file.path.empty() && file.path[0] == '/') {
                    ObjectStat byPath = statAt(-1, file.path.c_str());
                    if (byPath.known && byPath.device == file.device && byPath.inode == file.inode)
                        object = byPath;
                }
                file.object = object;
            }
        },
        threads);

    // Where the file system numbers devices otherwise for stat than for
    // maps, the examination may find a held file, or one met already.
    Identities seen;
    std::unordered_map<Identity, Identity, IdentityHash> examinedAs;
    std::size_t out = 0;
    for (std::size_t i = 0; i < system->mapped.size(); ++i) {
        MappedFile& file = system->mapped[i];
        if (file.object.known && (file.object.device != file.device || file.object.inode != file.inode)) {
            examinedAs.emplace(Identity(file.device, file.inode),
                               Identity(file.object.device, file.object.inode));
            file.device = file.object.device;
            file.inode = file.object.inode;
        }
        Identity id(file.device, file.inode);
        if (held.count(id) || !seen.insert(id).second)
            continue;
        if (out != i)
            system->mapped[out] = std::move(file);
        ++out;
    }
    system->mapped.resize(out);

    // Each process's mapped objects by the identity they were examined by.
    if (examinedAs.empty())
        return;
    for (ProcessFacts& p : system->processes) {
        for (ObjectId& id : p.mappedIds) {
            auto found = examinedAs.find(Identity(id.device, id.inode));
            if (found != examinedAs.end())
                id = ObjectId{found->second.first, found->second.second};
        }
    }
}

}  // namespace linuxhost
}  // namespace vemo
