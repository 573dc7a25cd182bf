#include "answer_json.h"

#include <string>

#include <nlohmann/json.hpp>

#include "file_lines.h"
#include "linux_lines.h"
#include "write_errors.h"

namespace vemo {

namespace {

using Json = nlohmann::ordered_json;

// Every string as the Linux report escapes it: valid UTF-8 whatever the
// bytes, and read back to the same bytes.
std::string escaped(const char* bytes, std::size_t length) {
    std::string text;
    appendEscaped(&text, bytes, length);
    return text;
}

Json text(const SnapshotModel& model, TextRef ref) {
    return ref.present() ? Json(escaped(model.bytesOf(ref), ref.length)) : Json(nullptr);
}

// The fields of the file line after the description number.
void addFileFields(Json* object, const SnapshotModel& model, std::uint32_t row) {
    const ModelFile& file = model.files[row];
    (*object)["size"] = file.size;
    std::string kind, access;
    if (model.convention == Convention::Linux) {
        kind = linuxKindWord(file.kind);
        appendAccess(&access, file.access);
    } else {
        appendAttributes(&kind, file.kind);
        appendOpenMode(&access, file.access);
    }
    (*object)["kind"] = std::move(kind);
    (*object)["access"] = std::move(access);
    (*object)["path"] = text(model, file.path);
}

// Null for a file mapped into memory that no descriptor holds.
Json descriptionNumber(const SnapshotModel& model, std::uint32_t row) {
    std::uint32_t number = model.files[row].number;
    return number == NONE ? Json(nullptr) : Json(number);
}

Json fileObject(const SnapshotModel& model, std::uint32_t row) {
    Json object;
    object["description"] = descriptionNumber(model, row);
    addFileFields(&object, model, row);
    return object;
}

// Null where the system numbers no descriptors (OS/2); a mapping's entry
// has none.
Json descriptorNumbers(const SnapshotModel& model, const Holdings& holdings,
                       const Holding& holding) {
    if (model.descriptors.size() != model.handles.size())
        return Json(nullptr);
    Json descriptors = Json::array();
    const std::uint32_t* entries = holdings.entries(holding);
    for (std::uint32_t i = 0; i < holding.entryCount; ++i)
        if (model.descriptors[entries[i]] != NONE)
            descriptors.push_back(model.descriptors[entries[i]]);
    return descriptors;
}

Json fromPid(const SnapshotModel& model, const Holding& holding) {
    return holding.from == NONE ? Json(nullptr) : Json(model.processes[holding.from].pid);
}

Json heldFile(const SnapshotModel& model, const Holdings& holdings, const Holding& holding) {
    Json object;
    object["description"] = descriptionNumber(model, holding.file);
    object["descriptors"] = descriptorNumbers(model, holdings, holding);
    addFileFields(&object, model, holding.file);
    object["inherited"] = holding.inherited;
    object["from"] = fromPid(model, holding);
    return object;
}

std::string processName(const SnapshotModel& model, const ModelProcess& process) {
    std::string name;
    if (model.convention == Convention::Linux)
        appendProcessName(&name, model, process);
    else if (process.command.present())
        appendEscaped(&name, model.bytesOf(process.command), process.command.length);
    return name;
}

Json processObject(const SnapshotModel& model, const Holdings& holdings, std::uint32_t row) {
    const ModelProcess& process = model.processes[row];
    Json object;
    object["pid"] = process.pid;
    object["ppid"] = process.ppid;
    // The name the user had, else the user id as text; null where the
    // model has no users (OS/2, an image from before they were kept).
    const ProcessUser user = model.userOf(row);
    if (user.uid == NONE) {
        object["user"] = nullptr;
        object["uid"] = nullptr;
    } else {
        std::string name;
        appendUser(&name, model, row);
        object["user"] = std::move(name);
        object["uid"] = user.uid;
    }
    object["name"] = processName(model, process);
    object["command"] = text(model, process.command);
    object["program"] = text(model, process.programPath);
    if (openCountKnown(model, process))
        object["handle_count"] = process.handleCount;
    else
        object["handle_count"] = nullptr;
    object["readable"] = process.hasList;
    Json files = Json::array();
    for (const Holding* h = holdings.begin(row); h != holdings.end(row); ++h)
        files.push_back(heldFile(model, holdings, *h));
    object["files"] = std::move(files);
    return object;
}

// The document goes out a process at a time, in pieces of about this size.
const std::size_t WRITE_CHUNK = 1 << 16;

}  // namespace

void writeAnswerJson(const SnapshotModel& model, const Question& question, const Answer& answer,
                     std::FILE* out) {
    const Holdings& holdings = *answer.holdings();
    std::string chunk;
    chunk += "{\"system\":";
    chunk += model.convention == Convention::Linux ? "\"linux\"" : "\"os2\"";
    if (!model.reader.empty())
        chunk += ",\"reader\":" + Json(model.reader).dump();
    chunk += ",\"processes\":[";
    bool first = true;
    for (std::uint32_t row : answer.processes) {
        if (!first)
            chunk.push_back(',');
        first = false;
        chunk += processObject(model, holdings, row).dump();
        if (chunk.size() >= WRITE_CHUNK) {
            std::fwrite(chunk.data(), 1, chunk.size(), out);
            noteWrite(out);
            chunk.clear();
        }
    }
    chunk += "],\"unlisted\":";
    Json unlisted = Json::array();
    for (std::uint32_t row : answer.unlisted)
        unlisted.push_back(fileObject(model, row));
    chunk += unlisted.dump();
    if (question.asksFiles()) {
        // As the text shows them: each FILE's descriptions, each with its
        // holders in their own right first.
        Json questions = Json::array();
        for (std::size_t i = 0; i < question.files.size(); ++i) {
            const std::string& argument = question.files[i].argument;
            Json descriptions = Json::array();
            for (const DescriptionAnswer& d : answer.files[i]) {
                Json description = fileObject(model, d.file);
                Json holders = Json::array();
                for (const Holder& holder : d.holders) {
                    const Holding& h = *holder.holding;
                    holders.push_back(Json{
                        {"pid", model.processes[holder.process].pid},
                        {"descriptors", descriptorNumbers(model, holdings, h)},
                        {"inherited", h.inherited},
                        {"from", fromPid(model, h)}});
                }
                description["holders"] = std::move(holders);
                descriptions.push_back(std::move(description));
            }
            questions.push_back(Json{{"file", escaped(argument.data(), argument.size())},
                                     {"descriptions", std::move(descriptions)}});
        }
        chunk += ",\"questions\":";
        chunk += questions.dump();
    }
    chunk += "}\n";
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    noteWrite(out);
}

}  // namespace vemo
