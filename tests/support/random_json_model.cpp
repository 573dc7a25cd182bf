/*
 * Turns a stream of choices into models and questions that strain a JSON writer. hostileModel
 * starts from generateModel's model, throws its texts away and redraws them as awkward bytes, then
 * gives Linux models optional columns such as users, identities and sockets. jsonQuestion runs
 * second, since it picks its operands from the finished model. All draws come from the one Choices
 * object, so adding, dropping or moving one changes what a given seed or fuzzer input produces.
 */
#include "random_json_model.h"

#include <string>

#include "random_model.h"

namespace fixture {

namespace {

// Bytes a string must survive: runs of plain text between escapes, UTF-8
// of every length, and sequences that are cut short, overlong, surrogates
// or beyond U+10FFFF.
std::string randomBytes(Choices& choices) {
    static const char* const PIECES[] = {
        "/var/log/x", "a", "\"", "\\", "\t", "\n", "\r", "\b", "\f", "\x01", "\x1f", "\x7f",
        " ", "/", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe9", "\xc3", "\xe2\x82",
        "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\x80", "\xef\xbf\xbd", "C:\\OS2",
        "\xf0\x9f\x98", "\xe0\x80\xaf",
    };
    // Up to seven pieces in a row, so broken ones can also combine: "\xc3" before "\x80" reads as
    // one valid character, while "\xc3" before "a" stays cut short.
    std::string bytes;
    for (std::uint32_t n = choices.below(8); n != 0; --n)
        bytes += PIECES[choices.below(sizeof PIECES / sizeof PIECES[0])];
    // Appending a C string stops at its terminator, so no piece can bring in a zero byte; it is
    // added here, as the last byte.
    if (choices.below(6) == 0)
        bytes.push_back('\0');
    return bytes;
}

std::uint64_t randomNumber(Choices& choices) {
    static const std::uint64_t NUMBERS[] = {0, 1, 9, 10, 4294967295u, 4294967296u,
                                            vemo::SIZE_UNKNOWN, vemo::SIZE_UNKNOWN - 1,
                                            0x8000000000000000u};
    // A draw of 1 or 2 takes a boundary value, a draw of 0 an ordinary number; a used-up fuzzer
    // input therefore ends at 0.
    return choices.below(3) ? NUMBERS[choices.below(sizeof NUMBERS / sizeof NUMBERS[0])]
                            : choices.below(1000000);
}

vemo::SocketAddress randomAddress(Choices& choices) {
    vemo::SocketAddress address;
    static const std::uint8_t FAMILIES[] = {0, 2, 10};
    address.family = FAMILIES[choices.below(3)];
    for (std::uint8_t& byte : address.bytes)
        byte = std::uint8_t(choices.below(3) ? 0 : choices.below(256));
    address.port = std::uint16_t(choices.below(3) ? 0 : choices.below(65536));
    return address;
}

}  // namespace

// The random model of the attribution tests, its texts and numbers made
// hostile, with users, descriptor numbers, identities, positions, sockets
// (with ends and without) and names gone, each now and then.
vemo::SnapshotModel hostileModel(Choices& choices) {
    vemo::SnapshotModel model = generateModel(choices);
    // This leaves the references generateModel made stale, so the two loops below must replace the
    // path of every file and both texts of every process.
    model.text.clear();
    for (vemo::ModelFile& file : model.files) {
        file.path = model.addText(randomBytes(choices));
        if (choices.below(4) == 0)
            file.size = randomNumber(choices);
    }
    for (vemo::ModelProcess& process : model.processes) {
        process.programPath =
            choices.below(5) ? model.addText(randomBytes(choices)) : vemo::TextRef();
        process.command = choices.below(5) ? model.addText(randomBytes(choices)) : vemo::TextRef();
        // From 0 to the whole length: a path of 5 bytes gives 0 to 5. The + 1 also keeps below()
        // from being asked for 0 choices.
        if (choices.below(3) == 0)
            process.programNameLength = choices.below(process.programPath.length + 1);
        if (choices.below(4) == 0)
            process.handleCount = vemo::NONE;
    }
    // OS/2 models end here, without the columns below and without a reader drawn.
    if (model.convention != vemo::Convention::Linux)
        return model;
    // All or nothing: users[p] belongs to processes[p], so a single process is never skipped, only
    // given a user with fields left at their defaults.
    if (choices.below(2)) {
        for (std::size_t p = 0; p < model.processes.size(); ++p) {
            vemo::ProcessUser user;
            if (choices.below(4))
                user.uid = choices.below(2) ? choices.below(2000) : 0xFFFFFFFEu;
            if (choices.below(2))
                user.name = model.addText(randomBytes(choices));
            model.users.push_back(user);
        }
    }
    // One number for each pool entry, not for each process: lists that share entries of handles
    // share their descriptor numbers too.
    if (choices.below(3)) {
        for (std::size_t h = 0; h < model.handles.size(); ++h)
            model.descriptors.push_back(choices.below(4) ? choices.below(1024) : vemo::NOT_OPEN);
    }
    if (choices.below(3)) {
        for (std::size_t f = 0; f < model.files.size(); ++f)
            model.identities.push_back(
                vemo::FileIdentity{randomNumber(choices), randomNumber(choices), choices.below(5) != 0});
    }
    if (choices.below(2)) {
        for (std::size_t f = 0; f < model.files.size(); ++f)
            model.positions.push_back(randomNumber(choices));
    }
    // Sockets below draw this same number, the next one or 0, so they can agree with the model's
    // or differ from it.
    model.netns = choices.below(2) ? 4026531840u : 0;
    // A row becomes a socket or gets a gone name, never both, and both lists come out in ascending
    // row order.
    for (std::uint32_t row = 0; row < model.files.size(); ++row) {
        if (choices.below(3) == 0) {
            vemo::SocketLink socket;
            socket.row = row;
            socket.inode = choices.below(4) ? randomNumber(choices) : 0;
            socket.netns = choices.below(3) ? 4026531840u + choices.below(2) : 0;
            socket.peer = choices.below(2) ? randomNumber(choices) : 0;
            socket.ends.listed = choices.below(3) != 0;
            socket.ends.state = vemo::SocketState(choices.below(unsigned(vemo::SocketState::Count)));
            socket.ends.local = randomAddress(choices);
            socket.ends.remote = randomAddress(choices);
            socket.ends.unixType = std::uint8_t(choices.below(7));
            if (choices.below(3) == 0)
                socket.path = model.addText(randomBytes(choices));
            model.sockets.push_back(socket);
        } else if (choices.below(6) == 0) {
            const std::uint32_t length = model.files[row].path.length;
            model.goneNames.push_back(vemo::GoneName{row, choices.below(length + 1)});
        }
    }
    // Only live snapshots have a reader, one of the program's own words.
    static const char* const READERS[] = {"", "proc", "bpf", "a\"b\\\n\xc3\xa9"};
    model.reader = READERS[choices.below(4)];
    return model;
}

// A question of each kind the JSON answers, its operands drawn from the
// model so that they match something.
vemo::Question jsonQuestion(const vemo::SnapshotModel& model, Choices& choices) {
    vemo::Question question;
    // Needs at least one file, as below(0) has no answer; generateModel makes 1 to 40 and
    // hostileModel removes none.
    auto someFile = [&]() -> std::uint32_t { return choices.below(std::uint32_t(model.files.size())); };
    switch (choices.below(7)) {
    case 0:
        break;  // the report
    case 1:  // -p
        for (std::uint32_t n = 1 + choices.below(3); n != 0; --n)
            question.pids.push_back(model.processes.empty()
                                        ? 1
                                        : model.processes[choices.below(std::uint32_t(
                                                               model.processes.size()))].pid);
        break;
    case 2:  // FILE...
        for (std::uint32_t n = 1 + choices.below(3); n != 0; --n) {
            vemo::FileQuestion file;
            const std::uint32_t row = someFile();
            file.argument = randomBytes(choices);
            file.path = model.textOf(model.files[row].path);
            // The column is either empty or as long as files, so the size must be checked before
            // the row indexes it.
            if (model.identities.size() == model.files.size())
                file.identity = model.identities[row];
            question.files.push_back(file);
        }
        break;
    case 3: {  // -m
        vemo::FileQuestion file;
        file.argument = randomBytes(choices);
        file.filesystem = true;
        if (!model.identities.empty())
            file.identity = model.identities[someFile()];
        // Set after the copy, which would overwrite it: about one identity in five is drawn as not
        // known.
        file.identity.known = true;
        question.files.push_back(file);
        break;
    }
    case 4: {  // a port
        vemo::FileQuestion file;
        // Text and port are drawn separately, so ":1" may go with port 2; a writer that mixes up
        // the two shows.
        file.argument = ":" + std::to_string(choices.below(3));
        file.protocol = vemo::PortProtocol(1 + choices.below(3));
        file.port = std::uint16_t(choices.below(3));
        question.files.push_back(file);
        break;
    }
    case 5:  // --deleted
        question.deleted = true;
        break;
    default:  // -p with a FILE
        question.pids.push_back(model.processes.empty() ? 1 : model.processes.front().pid);
        vemo::FileQuestion file;
        file.argument = randomBytes(choices);
        file.path = model.textOf(model.files[someFile()].path);
        question.files.push_back(file);
        break;
    }
    return question;
}

}  // namespace fixture
