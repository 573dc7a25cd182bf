/*
 * Renders an answer, a list of changes or a list of growths as JSON text, built with nlohmann's
 * ordered_json. Model rows are first turned into cells by fileCells, holdingCells and
 * processCells; putCell then maps one cell to one JSON value, and the small builders nest the
 * resulting objects. Keys come out in the order they are inserted, so the order of the calls is
 * the order of the output, and moving a call changes the text. The functions share no state beyond
 * their arguments. The answer's outermost object is joined by hand from separately dumped pieces,
 * while changes are written as one object per line.
 */
#include "library_json.h"

#include <string>

#include <nlohmann/json.hpp>

#include "change_output.h"
#include "file_lines.h"
#include "holding_cells.h"
#include "linux_lines.h"
#include "socket_words.h"
#include "row_cells.h"
#include "system_convention.h"

namespace reference {

using namespace vemo;

namespace {

using Json = nlohmann::ordered_json;

// Bytes as a JSON string: as they are where they are valid UTF-8. Else each
// byte that begins no valid sequence reads U+FFFD, and key_hex beside it
// gives every byte, so that nothing is lost.
void putText(Json* object, const std::string& key, const char* bytes, std::size_t length) {
    // Read as unsigned so that the shift and the mask below give 0 to 15. With a signed char, a
    // byte from 0x80 up could give a negative index into HEX.
    const unsigned char* text = reinterpret_cast<const unsigned char*>(bytes);
    std::string shown;
    bool valid = true;
    for (std::size_t i = 0; i < length;) {
        std::size_t sequence = utf8SequenceLength(text + i, length - i);
        // Only one byte is skipped, so the next is tried as a fresh start. The bytes 41 ff 42 read
        // "A", U+FFFD, "B", with "41ff42" in the hex key. The replacement is also what lets dump()
        // succeed, since by default it throws on a string that is not valid UTF-8.
        if (sequence == 0) {
            shown += "\xEF\xBF\xBD";
            valid = false;
            ++i;
        } else {
            shown.append(bytes + i, sequence);
            i += sequence;
        }
    }
    (*object)[key] = std::move(shown);
    if (valid)
        return;
    // Two digits for each input byte, the high half first, so that 0xe9 gives "e9" and the hex
    // text is exactly twice the length of the input.
    static const char HEX[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < length; ++i) {
        hex.push_back(HEX[text[i] >> 4]);
        hex.push_back(HEX[text[i] & 15]);
    }
    (*object)[key + "_hex"] = std::move(hex);
}

// Keeps absent text apart from empty text: an absent reference gives null, while one that is
// present with length zero gives an empty string.
void putText(Json* object, const std::string& key, const SnapshotModel& model, TextRef ref) {
    if (ref.present())
        putText(object, key, model.bytesOf(ref), ref.length);
    else
        (*object)[key] = nullptr;
}

// A cell as JSON reads it: null where not known.
void putCell(Json* object, const char* key, const Cell& cell) {
    Json& o = *object;
    switch (cell.kind) {
    case CellKind::Unknown: o[key] = nullptr; break;
    case CellKind::Number: o[key] = cell.number; break;
    case CellKind::Word:
    case CellKind::Text: putText(object, key, cell.bytes, cell.length); break;
    // The cell is rendered to text first and that text goes through putText. If it needs a hex
    // key, the key therefore holds the bytes of the rendered text, not those the cell started
    // from.
    case CellKind::Escaped: {
        std::string shown;
        appendCell(&shown, cell);
        putText(object, key, shown.data(), shown.size());
        break;
    }
    // Devices and addresses are written as strings, in the form their text functions give. An
    // address cell must have its pointer set, as it is dereferenced here without a test.
    case CellKind::Device: o[key] = deviceText(cell.number); break;
    case CellKind::Address: o[key] = addressText(*cell.address); break;
    }
}

// The columns of a file line, DESC to PATH, then what the text does not
// show: device, inode, position, and a socket's endpoints.
void addFileCells(Json* object, const FileCells& c) {
    putCell(object, "desc", c.desc);
    putCell(object, "size", c.size);
    putCell(object, "type", c.type);
    putCell(object, "access", c.access);
    putCell(object, "path", c.path);
    putCell(object, "dev", c.dev);
    putCell(object, "inode", c.inode);
    putCell(object, "pos", c.pos);
    // Where there are no endpoints the six keys are left out altogether. That differs from an
    // endpoint that exists but is not known, whose key is there with null. The socket keys below
    // follow the same rule.
    if (c.hasEnds) {
        putCell(object, "proto", c.proto);
        putCell(object, "state", c.state);
        putCell(object, "laddr", c.laddr);
        putCell(object, "lport", c.lport);
        putCell(object, "raddr", c.raddr);
        putCell(object, "rport", c.rport);
    }
    if (c.hasSocket) {
        putCell(object, "socket", c.socket);
        putCell(object, "netns", c.netns);
        putCell(object, "peer", c.peer);
    }
}

void addFileFields(Json* object, const SnapshotModel& model, std::uint32_t row) {
    FileCells c;
    fileCells(model, row, &c);
    addFileCells(object, c);
}

Json fileObject(const SnapshotModel& model, std::uint32_t row) {
    Json object;
    addFileFields(&object, model, row);
    return object;
}

// A cell of a JSON array: null where not known.
Json cellValue(const Cell& cell) {
    // putCell can only write under a key of an object, so a scratch object takes the value under
    // "v" and that member is handed back.
    Json value;
    putCell(&value, "v", cell);
    return value["v"];
}

// FROM and FD: null in its own right (and within a loop of parent links,
// which "inherited", written after, tells apart), else the pid it came from; the FD
// column's cells, null where the system numbers no descriptors (OS/2).
void addHoldingCells(Json* object, const SnapshotModel& model, const Holdings& holdings,
                     const Holding& holding) {
    HoldingCells c;
    holdingCells(model, holdings, holding, &c);
    putCell(object, "from", c.from);
    // An empty array means that descriptors are numbered but none is listed here; null means that
    // the system numbers none. The null lasts only while c.fds is empty, because push_back turns a
    // null value into an array.
    Json fds = c.numbered ? Json::array() : Json(nullptr);
    for (const Cell& fd : c.fds)
        fds.push_back(cellValue(fd));
    (*object)["fd"] = std::move(fds);
}


// The holding's own columns come first, then the file's, and "inherited" last, after the "from" it
// helps to interpret.
Json heldFile(const SnapshotModel& model, const Holdings& holdings, const Holding& holding) {
    Json object;
    addHoldingCells(&object, model, holdings, holding);
    addFileFields(&object, model, holding.file);
    object["inherited"] = holding.inherited;
    return object;
}

// The process line's columns, and the uid behind USER.
void addProcessCells(Json* object, const ProcessCells& c) {
    putCell(object, "pid", c.pid);
    putCell(object, "ppid", c.ppid);
    // A user without a uid is one the model does not know.
    putCell(object, "user", c.uid.kind == CellKind::Unknown ? c.uid : c.user);
    putCell(object, "uid", c.uid);
    putCell(object, "open", c.open);
    putCell(object, "process", c.name);
}

void addProcessFields(Json* object, const SnapshotModel& model, std::uint32_t row) {
    ProcessCells c;
    processCells(model, row, &c);
    addProcessCells(object, c);
}

Json processObject(const SnapshotModel& model, const Holdings& holdings, std::uint32_t row) {
    const ModelProcess& process = model.processes[row];
    Json object;
    addProcessFields(&object, model, row);
    putText(&object, "command", model, process.command);
    putText(&object, "program", model, process.programPath);
    // A row without holdings gives an empty "files" array whether or not the process has a list;
    // this flag tells the two apart.
    object["readable"] = process.hasList;
    Json files = Json::array();
    for (const Holding* h = holdings.begin(row); h != holdings.end(row); ++h)
        files.push_back(heldFile(model, holdings, *h));
    object["files"] = std::move(files);
    return object;
}

// An asked file's description with its holders, as the text shows them.
Json descriptionObject(const SnapshotModel& model, const Holdings& holdings,
                       const DescriptionAnswer& d) {
    Json description = fileObject(model, d.file);
    Json holders = Json::array();
    // holder.process is a row of model.processes, not a pid, and holder.holding is a pointer to a
    // holding, so what it points to must still exist while the answer is rendered.
    for (const Holder& holder : d.holders) {
        const ModelProcess& process = model.processes[holder.process];
        const Holding& h = *holder.holding;
        Json entry;
        entry["pid"] = process.pid;
        entry["ppid"] = process.ppid;
        addHoldingCells(&entry, model, holdings, h);
        putCell(&entry, "process", conventionOf(model).nameCell(model, process));
        entry["inherited"] = h.inherited;
        holders.push_back(std::move(entry));
    }
    description["holders"] = std::move(holders);
    return description;
}

Json questionObject(const SnapshotModel& model, const Question& question, const Answer& answer,
                    std::size_t i) {
    // The index i runs in step through question.files and through answer.byProcess or
    // answer.files, so the answer needs an entry for each file asked. holdings() must not be null
    // here.
    const Holdings& holdings = *answer.holdings();
    const std::string& argument = question.files[i].argument;
    Json object;
    putText(&object, "file", argument.data(), argument.size());
    // The object gets either "processes" or "descriptions", never both. Grouped by process, the
    // files are those in the answer for this question, unlike processObject, which walks all
    // holdings of the row.
    if (question.byProcess()) {
        Json processes = Json::array();
        for (const ProcessAnswer& holder : answer.byProcess[i]) {
            Json process;
            addProcessFields(&process, model, holder.process);
            Json files = Json::array();
            for (const Holding* h : holder.holdings)
                files.push_back(heldFile(model, holdings, *h));
            process["files"] = std::move(files);
            processes.push_back(std::move(process));
        }
        object["processes"] = std::move(processes);
        return object;
    }
    Json descriptions = Json::array();
    for (const DescriptionAnswer& d : answer.files[i])
        descriptions.push_back(descriptionObject(model, holdings, d));
    object["descriptions"] = std::move(descriptions);
    return object;
}

}  // namespace

std::string libraryAnswerJson(const SnapshotModel& model, const Question& question,
                              const Answer& answer) {
    const Holdings& holdings = *answer.holdings();
    std::string chunk;
    chunk += "{\"system\":";
    chunk += '"';
    // Added between quotes as it is, so the word must need no JSON escaping. The reader's name
    // below goes through Json and is escaped by dump().
    chunk += conventionOf(model).systemWord();
    chunk += '"';
    if (!model.reader.empty())
        chunk += ",\"reader\":" + Json(model.reader).dump();
    chunk += ",\"processes\":[";
    bool first = true;
    for (std::uint32_t row : answer.processes) {
        if (!first)
            chunk.push_back(',');
        // Each process is dumped and appended on its own, so only one process's tree exists at a
        // time. The commas that an array would supply are therefore written by hand, before each
        // process but the first.
        first = false;
        chunk += processObject(model, holdings, row).dump();
    }
    chunk += "],\"unlisted\":";
    Json unlisted = Json::array();
    for (std::uint32_t row : answer.unlisted)
        unlisted.push_back(fileObject(model, row));
    chunk += unlisted.dump();
    // A question about deleted files is tested first and wins over files asked by name. Its
    // descriptions are in the first entry of answer.files, which must exist even if it is empty.
    // With neither kind of question, the object ends after "unlisted".
    if (question.deleted) {
        Json descriptions = Json::array();
        for (const DescriptionAnswer& d : answer.files.front())
            descriptions.push_back(descriptionObject(model, holdings, d));
        chunk += ",\"deleted\":";
        chunk += Json{{"descriptions", std::move(descriptions)}, {"size", answer.deletedSize}}.dump();
    } else if (question.asksFiles()) {
        Json questions = Json::array();
        for (std::size_t i = 0; i < question.files.size(); ++i)
            questions.push_back(questionObject(model, question, answer, i));
        chunk += ",\"questions\":";
        chunk += questions.dump();
    }
    chunk += "}\n";
    return chunk;
}

std::string libraryChangesJson(const SnapshotModel& before, const SnapshotModel& after,
                               const std::vector<Change>& changes, const std::string& stamp) {
    // Indexed by the numeric value of change.kind, so the words must stand in the order of that
    // enumeration, and a new kind needs its word here or the lookup runs past the end.
    static const char* const WORDS[] = {"started", "ended", "opened", "closed"};
    std::string lines;
    ChangeCells cells;
    for (const Change& change : changes) {
        // The rows of a change refer to one of the two models. Looking them up in the other could
        // name a different process or file, or lie beyond its end.
        const SnapshotModel& model = change.earlier() ? before : after;
        changeCells(model, change, &cells);
        Json object;
        object["change"] = WORDS[unsigned(change.kind)];
        if (cells.ofProcess) {
            addProcessCells(&object, cells.process);
            putCell(&object, "command", cells.command);
            putCell(&object, "program", cells.program);
        } else {
            putCell(&object, "pid", cells.pid);
            // At most one element: the number 3 gives [3], a word gives that word as a string, and
            // a cell of another kind leaves the array empty, not null.
            Json fd = Json::array();
            if (cells.fd.kind == CellKind::Number)
                fd.push_back(cells.fd.number);
            else if (cells.fd.kind == CellKind::Word)
                fd.push_back(std::string(cells.fd.bytes, cells.fd.length));
            object["fd"] = std::move(fd);
            addFileCells(&object, cells.file);
        }
        if (!stamp.empty())
            object["time"] = stamp;
        // dump() without an indent writes no line breaks and escapes those inside strings, so each
        // line holds exactly one change and can be parsed by itself.
        lines += object.dump();
        lines.push_back('\n');
    }
    return lines;
}

// All growths go into a single object on one line, unlike the changes above. An empty list still
// gives a line, with "processes" as an empty array.
std::string libraryGrowthJson(const std::vector<Growth>& grew) {
    Json processes = Json::array();
    for (const Growth& growth : grew) {
        const GrowthCells cells = growthCells(growth);
        Json process;
        putCell(&process, "pid", cells.pid);
        putCell(&process, "grew", cells.grew);
        processes.push_back(std::move(process));
    }
    Json object;
    object["change"] = "grew";
    object["processes"] = std::move(processes);
    return object.dump() + "\n";
}

}  // namespace reference
