/*
 * Classifies pipes, sockets and anonymous inodes from the link text kept with each row of a
 * snapshot. One pass over the rows rebuilds the model's pathless list in row order, parsing each
 * text and checking the result against the kind the row already has. Pipes and anonymous inodes
 * depend on that text, while a socket is listed even without it. An id of 0 means that no number
 * is known.
 */
#include "pathless_objects.h"

#include <cstring>

namespace vemo {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The decimal number N of "[N]"; 0 where there is none.
std::uint64_t bracketedNumber(std::string_view text) {
    // Three characters are the least that hold a digit between the brackets, so "[]" gives 0.
    if (text.size() < 3 || text.front() != '[' || text.back() != ']')
        return 0;
    std::uint64_t number = 0;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        const std::uint64_t digit = std::uint64_t(text[i] - '0');
        // Tests before multiplying, so the number cannot wrap: 18446744073709551615 still passes,
        // and one more gives 0.
        if (number > (~std::uint64_t(0) - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    return number;
}

// The kernel names some classes in brackets and some without.
AnonClass anonClassOf(std::string_view name) {
    // The size check keeps a lone "[" from counting as both brackets, which would make size() - 2
    // wrap.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    static const struct {
        const char* name;
        AnonClass anonClass;
    } CLASSES[] = {
        {"eventfd", AnonClass::Eventfd},       {"eventpoll", AnonClass::Eventpoll},
        {"inotify", AnonClass::Inotify},       {"fanotify", AnonClass::Fanotify},
        {"timerfd", AnonClass::Timerfd},       {"signalfd", AnonClass::Signalfd},
        {"pidfd", AnonClass::Pidfd},           {"perf_event", AnonClass::PerfEvent},
        {"bpf-map", AnonClass::BpfMap},        {"bpf-prog", AnonClass::BpfProg},
        {"bpf_link", AnonClass::BpfLink},      {"io_uring", AnonClass::IoUring},
        {"userfaultfd", AnonClass::Userfaultfd},
    };
    for (const auto& c : CLASSES)
        if (name == c.name)
            return c.anonClass;
    return AnonClass::Other;
}

bool isSocketKind(std::uint16_t kind) {
    switch (LinuxKind(kind)) {
    case LinuxKind::Socket:
    case LinuxKind::Unix:
    case LinuxKind::Tcp:
    case LinuxKind::Tcp6:
    case LinuxKind::Udp:
    case LinuxKind::Udp6:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool readPathlessLink(std::string_view link, PathlessObject* object) {
    if (startsWith(link, "pipe:[")) {
        object->kind = PathlessKind::Pipe;
        object->anonClass = AnonClass::Other;
        // Cutting five characters leaves the bracket on: "pipe:[31337]" passes "[31337]" and gives
        // 31337. A malformed number still counts as a pipe, with id 0.
        object->id = bracketedNumber(link.substr(5));
        return true;
    }
    if (startsWith(link, "socket:[")) {
        object->kind = PathlessKind::Socket;
        object->anonClass = AnonClass::Other;
        object->id = bracketedNumber(link.substr(7));
        return true;
    }
    if (startsWith(link, "anon_inode:")) {
        object->kind = PathlessKind::AnonInode;
        object->anonClass = anonClassOf(link.substr(11));
        object->id = 0;
        return true;
    }
    return false;
}

void notePathlessObjects(SnapshotModel* model) {
    model->pathless.clear();
    for (std::uint32_t row = 0; row < model->files.size(); ++row) {
        const ModelFile& file = model->files[row];
        if (file.number == NONE || file.number == NOT_OPEN)
            continue;
        PathlessObject object;
        object.row = row;
        const LinuxKind kind = LinuxKind(file.kind);
        const std::string_view text =
            file.path.present() ? std::string_view(model->bytesOf(file.path), file.path.length)
                                : std::string_view();
        if (kind == LinuxKind::Fifo || kind == LinuxKind::AnonInode) {
            const PathlessKind named =
                kind == LinuxKind::Fifo ? PathlessKind::Pipe : PathlessKind::AnonInode;
            // Text that is missing or names another kind than the row's leaves the row out.
            if (!readPathlessLink(text, &object) || object.kind != named)
                continue;
        } else if (isSocketKind(file.kind)) {
            // A socket the tables listed shows its ends in place of its link.
            const SocketLink* socket = model->socketOf(row);
            // Unlike the kinds above, a socket is kept when its text does not name one. The id is
            // reset because a parse that found another kind may have set it.
            if (!readPathlessLink(text, &object) || object.kind != PathlessKind::Socket) {
                object.kind = PathlessKind::Socket;
                object.id = 0;
            }
            // A nonzero inode from the socket's facts wins over the number in the text; zero
            // leaves that number in place.
            if (socket && socket->inode)
                object.id = socket->inode;
        } else {
            continue;
        }
        model->pathless.push_back(object);
    }
}

}  // namespace vemo
