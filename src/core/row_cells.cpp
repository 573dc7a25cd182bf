#include "row_cells.h"

#include <cstring>

#include "line_format.h"
#include "linux_lines.h"
#include "socket_words.h"
#include "system_convention.h"

namespace vemo {

Cell Cell::unknown(const char* mark) {
    Cell cell;
    cell.bytes = mark;
    cell.length = std::uint32_t(std::strlen(mark));
    return cell;
}

Cell Cell::of(std::uint64_t value) {
    Cell cell;
    cell.kind = CellKind::Number;
    cell.number = value;
    return cell;
}

Cell Cell::word(const char* word) { return text(word, std::strlen(word), CellKind::Word); }

Cell Cell::text(const char* bytes, std::size_t length, CellKind kind) {
    Cell cell;
    cell.kind = kind;
    cell.bytes = bytes;
    cell.length = std::uint32_t(length);
    return cell;
}

Cell Cell::text(const SnapshotModel& model, TextRef ref) {
    return ref.present() ? text(model.bytesOf(ref), ref.length) : unknown("");
}

std::string deviceText(std::uint64_t device) {
    std::uint64_t major = ((device >> 8) & 0xfff) | ((device >> 32) & ~std::uint64_t(0xfff));
    std::uint64_t minor = (device & 0xff) | ((device >> 12) & ~std::uint64_t(0xff));
    return std::to_string(major) + ":" + std::to_string(minor);
}

namespace {

Cell orUnknown(bool known, std::uint64_t value) {
    return known ? Cell::of(value) : Cell::unknown("");
}

Cell address(const SocketAddress& address) {
    Cell cell;
    cell.kind = CellKind::Address;
    cell.address = &address;
    return cell;
}

void socketEnds(const SnapshotModel& model, std::uint32_t row, const SocketLink* socket,
                FileCells* c) {
    const char* proto = nullptr;
    const LinuxKind kind = LinuxKind(model.files[row].kind);
    switch (kind) {
    case LinuxKind::Tcp: proto = "tcp"; break;
    case LinuxKind::Tcp6: proto = "tcp6"; break;
    case LinuxKind::Udp: proto = "udp"; break;
    case LinuxKind::Udp6: proto = "udp6"; break;
    case LinuxKind::Unix: proto = "unix"; break;
    default: return;
    }
    if (!socket || !socket->ends.listed)
        return;
    const SocketEnds& ends = socket->ends;
    c->hasEnds = true;
    c->lport = c->raddr = c->rport = Cell::unknown("");
    c->state = Cell::word(socketStateWord(ends.state));
    if (kind == LinuxKind::Unix) {
        c->protoWord = "unix-";
        c->protoWord += unixTypeWord(ends.unixType);
        c->proto = Cell::word(c->protoWord);
        c->laddr = Cell::text(model, socket->path);
        return;
    }
    c->proto = Cell::word(proto);
    c->laddr = address(ends.local);
    c->lport = Cell::of(ends.local.port);
    if (ends.remote.family) {
        c->raddr = address(ends.remote);
        c->rport = Cell::of(ends.remote.port);
    }
}

}  // namespace

void fileCells(const SnapshotModel& model, std::uint32_t row, FileCells* c) {
    const ModelFile& file = model.files[row];
    const SystemConvention& words = conventionOf(model);
    // A file mapped into memory without a descriptor has no number, nor
    // has one held only as a directory or program.
    if (file.number == NONE)
        c->desc = Cell::unknown("mem");
    else if (file.number == NOT_OPEN)
        c->desc = Cell::unknown("-");
    else
        c->desc = Cell::of(file.number);
    c->size = file.size == SIZE_UNKNOWN ? Cell::unknown("?") : Cell::of(file.size);
    c->kindWord.clear();
    words.appendKind(&c->kindWord, file.kind);
    c->type = Cell::word(c->kindWord);
    c->accessWord.clear();
    words.appendAccess(&c->accessWord, file.access);
    c->access = Cell::word(c->accessWord);
    c->path = Cell::text(model, file.path);
    if (c->path.kind == CellKind::Text)
        c->path.kind = words.textKind();

    const bool identity = model.identities.size() == model.files.size() &&
                          model.identities[row].known;
    if (identity) {
        c->dev.kind = CellKind::Device;
        c->dev.number = model.identities[row].device;
    } else {
        c->dev = Cell::unknown("");
    }
    c->inode = orUnknown(identity, identity ? model.identities[row].inode : 0);
    const bool described = file.number != NONE && file.number != NOT_OPEN &&
                           model.positions.size() == model.files.size();
    c->pos = orUnknown(described, described ? model.positions[row] : 0);

    const SocketLink* socket = model.socketOf(row);
    c->hasEnds = false;
    if (words.hasSocketFields())
        socketEnds(model, row, socket, c);
    c->hasSocket = socket && socket->inode != 0;
    if (c->hasSocket) {
        c->socket = Cell::of(socket->inode);
        c->netns = orUnknown(socket->netns != 0, socket->netns);
        c->peer = orUnknown(socket->peer != 0, socket->peer);
    }
    c->otherNetns = orUnknown(socket && socket->netns != 0 && socket->netns != model.netns,
                              socket ? socket->netns : 0);
}

void appendCell(std::string* out, const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Unknown:
    case CellKind::Word:
        out->append(cell.bytes, cell.length);
        break;
    case CellKind::Number: {
        char digits[24];
        out->append(digits, std::size_t(putDecimal(digits, cell.number) - digits));
        break;
    }
    case CellKind::Text:
        appendEscaped(out, cell.bytes, cell.length);
        break;
    case CellKind::Escaped:
        if (cell.bracketed)
            out->push_back('[');
        appendEscaped(out, cell.bytes, cell.length);
        if (cell.bracketed)
            out->push_back(']');
        break;
    case CellKind::Device:
        *out += deviceText(cell.number);
        break;
    case CellKind::Address:
        *out += addressText(*cell.address);
        break;
    }
}

Cell linuxNameCell(const SnapshotModel& model, const ModelProcess& process) {
    if (!process.programPath.present()) {
        Cell cell = process.command.present()
                        ? Cell::text(model.bytesOf(process.command), process.command.length,
                                     CellKind::Escaped)
                        : Cell::text("", 0, CellKind::Escaped);
        cell.bracketed = true;
        return cell;
    }
    const char* path = model.bytesOf(process.programPath);
    const std::size_t length = process.programNameLength != NONE ? process.programNameLength
                                                                 : process.programPath.length;
    std::size_t start = length;
    while (start > 0 && path[start - 1] != '/')
        --start;
    return Cell::text(path + start, length - start, CellKind::Escaped);
}

void processCells(const SnapshotModel& model, std::uint32_t row, ProcessCells* c) {
    const ModelProcess& process = model.processes[row];
    c->pid = Cell::of(process.pid);
    c->ppid = Cell::of(process.ppid);
    const ProcessUser user = model.userOf(row);
    if (user.name.present()) {
        c->user = Cell::text(model.bytesOf(user.name), user.name.length, CellKind::Escaped);
    } else if (user.uid != NONE) {
        c->user = Cell::text(c->uidDigits, std::size_t(putDecimal(c->uidDigits, user.uid) -
                                                       c->uidDigits),
                             CellKind::Escaped);
    } else {
        c->user = Cell::unknown("?");
    }
    c->uid = user.uid != NONE ? Cell::of(user.uid) : Cell::unknown("");
    c->open = openCountKnown(model, process) ? Cell::of(process.handleCount) : Cell::unknown("?");
    c->name = conventionOf(model).nameCell(model, process);
}

void appendProcessCellsHead(std::string* out, const SnapshotModel& model,
                            const ProcessCells& c) {
    appendCell(out, c.pid);
    out->push_back('\t');
    appendCell(out, c.ppid);
    out->push_back('\t');
    if (conventionOf(model).hasUserColumn()) {
        appendCell(out, c.user);
        out->push_back('\t');
    }
    out->push_back('#');
    appendCell(out, c.open);
    out->push_back('\t');
}

void appendFileCellsLine(std::string* out, const FileCells& c) {
    appendCell(out, c.desc);
    out->push_back('\t');
    appendCell(out, c.size);
    out->push_back('\t');
    appendCell(out, c.type);
    out->push_back('\t');
    appendCell(out, c.access);
    out->push_back('\t');
    appendCell(out, c.path);
    if (c.otherNetns.kind == CellKind::Number) {
        out->append(" netns=");
        appendCell(out, c.otherNetns);
    }
    out->push_back('\n');
}

}  // namespace vemo
