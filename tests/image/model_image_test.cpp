// The model image format: the documented bytes, models that read back as
// they were written, and every check of the reader with its exact line.
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "linux_models.h"
#include "model_image.h"

namespace {

// A socket as an image of version 2 keeps it: its row, inode, namespace and
// peer.
vemo::SocketLink linkOf(std::uint32_t row, std::uint64_t inode, std::uint64_t netns,
                       std::uint64_t peer) {
    // The row is an index into the model's file records, and a model's sockets must rise strictly
    // by it. The other three are plain 64-bit numbers, so a call with two of them swapped would
    // still compile.
    vemo::SocketLink socket;
    socket.row = row;
    socket.inode = inode;
    socket.netns = netns;
    socket.peer = peer;
    return socket;
}

using fixture::linuxModel;
using vemo::LinuxKind;
using vemo::NONE;
using vemo::SnapshotModel;
using vemo::TextRef;
using vemo::UCHAR;

// Gives the output of describeModel as a string that a failed assertion can append to its message.
// GoogleTest evaluates what is streamed after a check only when that check fails, so passing tests
// do not pay for it.
std::string described(const SnapshotModel& model) {
    std::ostringstream text;
    fixture::describeModel(model, &text);
    return text.str();
}

// Pins the layout against bytes written by hand. A mistake made alike in the writer and the reader
// would survive a round trip, but not this comparison.
TEST(ModelImageFormat, WritesTheDocumentedBytes) {
    SnapshotModel model;
    model.convention = vemo::Convention::Linux;
    // Three spans divide these nine bytes: {0, 4} is /bin, {4, 2} is /x and {6, 3} is ann. Texts
    // are found by start and length alone, so the pool has no separators.
    model.text = "/bin/xann";
    vemo::ModelProcess process;
    // Unequal bytes make the byte order visible: 0x12345 is stored lowest byte first, as 45 23 01
    // 00.
    process.pid = 0x12345;
    process.ppid = 1;
    // The count need not agree with the list: it is 2 here beside a listLength of 1, and the image
    // keeps both numbers.
    process.handleCount = 2;
    process.programPath = TextRef{0, 4};
    process.hasList = true;
    process.listLength = 1;
    model.processes.push_back(process);
    vemo::ModelFile file;
    file.number = 7;
    file.kind = 1;
    file.access = 9;
    // Needs more than 32 bits, so a lost upper half would show: 0x140000000 becomes 00 00 00 40 01
    // 00 00 00.
    file.size = 0x140000000;
    file.path = TextRef{4, 2};
    model.files.push_back(file);
    model.handles.push_back(0);
    // This table runs parallel to the files, one entry for each, as descriptors does to the handle
    // entries and users to the processes. The device 0x803 takes eight bytes, 03 08 and six zeros,
    // and true is stored as a 32-bit 1.
    model.identities.push_back(vemo::FileIdentity{0x803, 0x123456789, true});
    model.descriptors.push_back(3);
    model.users.push_back(vemo::ProcessUser{1000, TextRef{6, 3}});
    model.positions.push_back(0x1122334455);
    model.sockets.push_back(linkOf(0, 0x5000, 0xF0000000, 0x5001));
    // Both indexes are 0 because the model has a single process and a single file. The kind Txt is
    // stored as 2.
    model.holdings.push_back(vemo::ModelHolding{0, 0, vemo::HoldingKind::Txt});
    model.netns = 0xF0000000;

    // The sections value 39 is 32 + 4 + 2 + 1: positions, users, descriptor numbers and
    // identities. The bits 8 for start times and 16 for the machine record stay clear, as the
    // model has neither. Sockets and holdings have counts of their own at offsets 32 and 36
    // instead of a bit.
    const std::vector<UCHAR> expected = {
        'V', 'E', 'M', 'O', 'L', 'N', 'X', '2',
        1, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  9, 0, 0, 0,  39, 0, 0, 0,
        // One socket record, one holding record, the network namespace.
        1, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0xF0, 0, 0, 0, 0,
        // The process: pid, ppid, count, program, command (none), flags, list.
        0x45, 0x23, 0x01, 0,  1, 0, 0, 0,  2, 0, 0, 0,  0, 0, 0, 0,  4, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF,  0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,
        // Its user: the user id, the name.
        0xE8, 0x03, 0, 0,  6, 0, 0, 0,  3, 0, 0, 0,
        // The file: number, kind, access, reserved, size, path.
        7, 0, 0, 0,  1, 0, 0, 0,  9, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0x40, 1, 0, 0, 0,
        4, 0, 0, 0,  2, 0, 0, 0,
        // Its identity: device, inode, known, reserved.
        3, 8, 0, 0, 0, 0, 0, 0,  0x89, 0x67, 0x45, 0x23, 1, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,
        // Its position.
        0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0,
        // Its socket: row, reserved, inode, namespace, peer.
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0x50, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0xF0, 0, 0, 0, 0,
        1, 0x50, 0, 0, 0, 0, 0, 0,
        // The handle entry, then its descriptor number.
        0, 0, 0, 0,
        3, 0, 0, 0,
        // The holding: process, file, kind (txt).
        0, 0, 0, 0,  0, 0, 0, 0,  2, 0, 0, 0,
        '/', 'b', 'i', 'n', '/', 'x', 'a', 'n', 'n'};
    EXPECT_EQ(vemo::serializeModelImage(model), expected);

    SnapshotModel read;
    std::string error;
    // Reads the handwritten bytes and not the writer's output, so the reader is still tested on
    // its own when the comparison above has failed.
    ASSERT_TRUE(vemo::parseModelImage(expected, &read, &error)) << error;
    EXPECT_TRUE(fixture::sameModel(read, model)) << described(read);
}

// The case holds a function and not a finished model, so the model is built inside the test body
// and not while the cases are being registered.
struct RoundTrip {
    const char* name;
    std::function<SnapshotModel()> make;
};

// GoogleTest finds this overload through the namespace of its argument when it prints a parameter.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class ModelRoundTrips : public testing::TestWithParam<RoundTrip> {};

// Written and read back, the same model; read and written, the same bytes.
TEST_P(ModelRoundTrips, ReadsBackWhatWasWritten) {
    const SnapshotModel model = GetParam().make();
    std::string error;
    // Asked before anything is serialized, so that a test model breaking a rule is reported by
    // that rule and not as a refusal by the reader further down.
    ASSERT_TRUE(vemo::modelFitsImage(model, &error)) << error;
    std::vector<UCHAR> bytes = vemo::serializeModelImage(model);
    vemo::ModelImageHeader header;
    ASSERT_TRUE(vemo::parseModelImageHeader(bytes, &header, &error)) << error;
    // The size is worked out from the counts and sections of the header alone, so it has to agree
    // with what the writer really produced, text included.
    EXPECT_EQ(vemo::modelImageSize(header), bytes.size());

    SnapshotModel read;
    ASSERT_TRUE(vemo::parseModelImage(bytes, &read, &error)) << error;
    EXPECT_TRUE(fixture::sameModel(read, model)) << described(read) << described(model);
    // A second image made from the model just read shows that reading lost nothing the writer
    // uses, even where sameModel might not compare a field.
    EXPECT_EQ(vemo::serializeModelImage(read), bytes);

    // Without what version 2 adds, the model's version 1 image reads as it.
    if (model.positions.empty() && model.sockets.empty() && model.holdings.empty() &&
        model.netns == 0) {
        SnapshotModel old;
        // versionOneImage works on its own copy of the bytes. The header shrinks from 48 bytes to
        // 32, losing the two counts and the namespace, which are all zero for a model that gets
        // here.
        ASSERT_TRUE(vemo::parseModelImage(fixture::versionOneImage(bytes), &old, &error)) << error;
        EXPECT_TRUE(fixture::sameModel(old, model)) << described(old);
    }
}

// Puts numbers at the ends of their ranges and empty texts at the end of the pool, where a
// narrowed field, a signed comparison or a bound that is off by one would show.
SnapshotModel edgeValues() {
    std::string everyByte;
    // Starts at 1 because a NUL inside the text is refused. The counter is an int so that it can
    // reach 256 and end the loop, which leaves a string of 255 bytes.
    for (int c = 1; c < 256; ++c)
        everyByte += char(c);
    // The first process claims 0xFFFFFFFF handles beside a list of one entry. The second has an
    // empty program path, which must not come back as a missing one, and no list at all.
    SnapshotModel model = linuxModel(
        {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, everyByte, "", std::vector<std::uint32_t>{0}},
         {0, 0, 0, "", "x", std::nullopt}},
        {{0xFFFFFFFF, LinuxKind::Udp6, vemo::ACCESS_ALL, 0xFFFFFFFFFFFFFFFF, ""}});
    // An empty text may start right at the end of the pool.
    model.files[0].path = TextRef{std::uint32_t(model.text.size()), 0};
    // An identity not known keeps its numbers all the same.
    model.identities = {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, false}};
    // The table has one number because the only list has one entry. The largest value is kept like
    // an ordinary descriptor number.
    model.descriptors = {0xFFFFFFFF};
    // The largest user id, with an empty name at the end of the text; a
    // user not known.
    model.users = {{0xFFFFFFFE, TextRef{std::uint32_t(model.text.size()), 0}}, {NONE, {}}};
    // One start time for each of the two processes, the largest value and 0. Both have to come
    // back unchanged.
    model.startTimes = {0xFFFFFFFFFFFFFFFF, 0};
    // A host of an empty name at the end of the text, with no boot.
    model.host = TextRef{std::uint32_t(model.text.size()), 0};
    return model;
}

// Lists may share and overlap their entries; an empty list is not a missing one.
SnapshotModel sharedLists() {
    SnapshotModel model = linuxModel({{1, 0, 3, "/bin/a", "a", std::vector<std::uint32_t>{0, 1, 2}},
                                      {2, 1, 2, "/bin/b", "b", std::vector<std::uint32_t>{}},
                                      {3, 1, 2, "/bin/c", "c", std::vector<std::uint32_t>{}}},
                                     {{5, LinuxKind::Regular, 1, 1, "/f"},
                                      {6, LinuxKind::Regular, 1, 1, "/g"},
                                      {7, LinuxKind::Regular, 1, 1, "/h"}});
    // The other two processes were made with empty lists, so the pool holds just the entries 0, 1
    // and 2 of the first. The span {1, 2} covers entries 1 and 2 and the span {2, 1} covers entry
    // 2, which is then in three lists. Passing these rows to linuxModel would have given each
    // process entries of its own.
    model.processes[1].listStart = 1;
    model.processes[1].listLength = 2;
    model.processes[2].listStart = 2;
    model.processes[2].listLength = 1;
    // Texts shared too: the path of /bin/a's file is the program's path.
    model.files[0].path = model.processes[0].programPath;
    return model;
}

SnapshotModel everyKindAndAccess() {
    std::vector<fixture::ModelFileSpec> files;
    std::vector<std::uint32_t> rows;
    // Count is one past the last kind. ACCESS_ALL is the mask of four bits, 15, so each kind gets
    // 16 files, one for each access value from 0 to 15.
    for (std::uint32_t kind = 0; kind < std::uint32_t(LinuxKind::Count); ++kind) {
        for (std::uint32_t access = 0; access <= vemo::ACCESS_ALL; ++access) {
            // Taken before the file is added, the size is the row that the file is about to get.
            // It serves as the file's number too, and the one process lists the rows in this
            // order.
            rows.push_back(std::uint32_t(files.size()));
            files.push_back({std::uint32_t(files.size()), LinuxKind(kind), access, kind,
                             "/k" + std::to_string(kind)});
        }
    }
    return linuxModel({{1, 0, std::uint32_t(rows.size()), "/bin/all", "all", rows}}, files);
}

// The case name becomes the end of the test name, as in
// Models/ModelRoundTrips.ReadsBackWhatWasWritten/EdgeValues. It must therefore be unique in this
// list and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelRoundTrips,
    testing::Values(
        RoundTrip{"Empty", [] { return linuxModel({}, {}); }},
        RoundTrip{"TheCommittedFixture", fixture::linuxFixture},
        RoundTrip{"EdgeValues", edgeValues},
        RoundTrip{"SharedLists", sharedLists},
        RoundTrip{"EveryKindAndAccess", everyKindAndAccess},
        RoundTrip{"DescriptorsWithoutIdentities",
                  [] {
                      // An empty table means that the image has no such section, while a partly
                      // filled one is refused. Dropping the sections in turn shows that finding
                      // one does not depend on another being there.
                      SnapshotModel model = fixture::linuxFixture();
                      model.identities.clear();
                      return model;
                  }},
        RoundTrip{"IdentitiesWithoutDescriptors",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      model.descriptors.clear();
                      return model;
                  }},
        // An image from before users were kept, and users alone.
        RoundTrip{"WithoutUsers",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      model.users.clear();
                      return model;
                  }},
        RoundTrip{"StartTimesAlone",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      model.users.clear();
                      // Sized from the processes because start times must cover all process
                      // records or none. The identities and descriptor numbers of the fixture
                      // stay; only its users are gone.
                      model.startTimes.assign(model.processes.size(), 4242);
                      return model;
                  }},
        RoundTrip{"HostAndBoot",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      // Each text is added to the pool first and the model keeps just the returned
                      // span. A machine record may name a host, a boot or both, and this case has
                      // both.
                      model.host = model.addText("build-7");
                      model.bootId = model.addText("6f1c0b7e-3d0a-4f5e-9a53-2b9c4e1d7a10");
                      return model;
                  }},
        RoundTrip{"BootAlone",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      // Points the boot id at text that a process already uses. Records of
                      // different kinds may share a span, and the format does not ask a boot id to
                      // have a certain form.
                      model.bootId = model.processes[0].command;
                      return model;
                  }},
        RoundTrip{"UsersAlone",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      model.identities.clear();
                      model.descriptors.clear();
                      return model;
                  }},
        RoundTrip{"HoldingsPositionsAndSockets", fixture::linuxFixtureWithHoldings},
        RoundTrip{"HoldingsAlone",
                  [] {
                      // Positions, sockets and the namespace are the other things that version 2
                      // adds. With these gone, it is the holdings alone that keep the version 1
                      // comparison from running on this model.
                      SnapshotModel model = fixture::linuxFixtureWithHoldings();
                      model.positions.clear();
                      model.sockets.clear();
                      model.netns = 0;
                      return model;
                  }},
        RoundTrip{"PositionsAlone",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      // One position for each file record, as a shorter table would not fit. All
                      // 64 bits are set and must come back that way.
                      model.positions.assign(model.files.size(), 0xFFFFFFFFFFFFFFFF);
                      return model;
                  }},
        // Sockets of unknown inode and namespace, at the first and last rows.
        RoundTrip{"SocketsAlone",
                  [] {
                      SnapshotModel model = fixture::linuxFixture();
                      // Socket rows must rise strictly, so the last row has to come second. The
                      // fixture has 14 files, which makes it 13; with a single file both sockets
                      // would name row 0 and be refused.
                      const std::uint32_t last = std::uint32_t(model.files.size() - 1);
                      model.sockets = {linkOf(0, 0, 0, 0), linkOf(last, ~0ull, ~0ull, ~0ull)};
                      return model;
                  }},
        RoundTrip{"NamespaceAlone",
                  [] {
                      // Without records or text the image is just the 48-byte header, with the
                      // namespace in its last 8 bytes.
                      SnapshotModel model = linuxModel({}, {});
                      model.netns = 0xFFFFFFFFFFFFFFFF;
                      return model;
                  }}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Malformed images, each one field away from a valid one.

// Header at 0, processes at 32 and 72, files at 112 and 144, handle entries
// at 176, 180 and 184, the 26 bytes of text at 188 ("/tmp/a" at 200), the
// end at 214.
std::vector<UCHAR> validImage() {
    // The writer makes version 2 images, so the header is cut down afterwards. The size is 32 + 2
    // * 40 + 2 * 32 + 3 * 4 + 26 = 214. Process 1 has no program path and no list, which gives the
    // cases about absent values something to break. Process 0 lists row 1 twice, and three entries
    // beside a count of 2; neither is an error.
    return fixture::versionOneImage(vemo::serializeModelImage(
        linuxModel({{1, 0, 2, "/bin/sh", "sh", std::vector<std::uint32_t>{0, 1, 1}},
                    {2, 1, 1, std::nullopt, "cat", std::nullopt}},
                   {{3, LinuxKind::Regular, vemo::ACCESS_READ, 10, "/tmp/a"},
                    {4, LinuxKind::Fifo, vemo::ACCESS_WRITE | vemo::ACCESS_CLOSE_ON_EXEC, 0,
                     "pipe:[9]"}})));
}

// The same with both optional sections: identities at 176 and 200, handle
// entries at 224, their descriptor numbers at 236, the text at 248, the end
// at 274.
std::vector<UCHAR> validImageWithSections() {
    std::vector<UCHAR> bytes = validImage();
    SnapshotModel model;
    std::string error;
    // No bytes are returned when the base image does not read. The size checks of
    // TheMalformedImagesComeFromValidOnes then fail.
    if (!vemo::parseModelImage(bytes, &model, &error))
        return {};
    // Two identities of 24 bytes move the handle entries from 176 to 224. Three descriptor numbers
    // of 4 bytes then move the text from 236 to 248.
    model.identities = {{0x803, 41, true}, {12, 9, true}};
    model.descriptors = {3, 4, 5};
    return fixture::versionOneImage(vemo::serializeModelImage(model));
}

// The same as validImage with users: theirs at 112 and 124 (the first named
// by the bytes of "sh"), files at 136 and 168, handle entries at 200, the
// text at 212, the end at 238.
std::vector<UCHAR> validImageWithUsers() {
    std::vector<UCHAR> bytes = validImage();
    SnapshotModel model;
    std::string error;
    if (!vemo::parseModelImage(bytes, &model, &error))
        return {};
    // The first name reuses the span of a command, so the text stays at 26 bytes and the image
    // grows only by two records of 12 bytes. The second user has an id above the signed 32-bit
    // range and no name, which NoUserNameButALength relies on.
    model.users = {{0, model.processes[0].command}, {4000000000u, {}}};
    return fixture::versionOneImage(vemo::serializeModelImage(model));
}

// The malformed cases edit fixed byte offsets. If a change of the layout moved the fields, they
// would alter the wrong ones and fail in confusing ways; the sizes and texts checked here point to
// the real cause.
TEST(ModelImageFormat, TheMalformedImagesComeFromValidOnes) {
    SnapshotModel model;
    std::string error;
    std::vector<UCHAR> bytes = validImage();
    ASSERT_EQ(bytes.size(), 214u);
    EXPECT_TRUE(vemo::parseModelImage(bytes, &model, &error)) << error;
    // The text begins at 188, so offset 200 is 12 bytes into it, after /bin/sh, sh and cat with
    // their 7 + 2 + 3 bytes.
    EXPECT_EQ(model.text.substr(200 - 188, 6), "/tmp/a");
    bytes = validImageWithSections();
    ASSERT_EQ(bytes.size(), 274u);
    EXPECT_TRUE(vemo::parseModelImage(bytes, &model, &error)) << error;
    EXPECT_EQ(model.identities.size(), 2u);
    EXPECT_EQ(model.descriptors.size(), 3u);
    bytes = validImageWithUsers();
    ASSERT_EQ(bytes.size(), 238u);
    EXPECT_TRUE(vemo::parseModelImage(bytes, &model, &error)) << error;
    ASSERT_EQ(model.users.size(), 2u);
    EXPECT_EQ(model.text.substr(model.users[0].name.start, model.users[0].name.length), "sh");
}

// An edit changes the image in place. Each test builds its own image before applying one, so cases
// do not affect one another.
typedef std::function<void(std::vector<UCHAR>&)> Edit;

Edit put32(std::size_t offset, std::uint32_t value) {
    // Writes the lowest byte first, as the format stores numbers: put32(16, 0x2000000) leaves 0,
    // 0, 0, 2. The lambda copies its values because it runs after this call has returned. An
    // offset past the image makes at() throw, which fails the test instead of writing elsewhere.
    return [=](std::vector<UCHAR>& b) {
        for (int k = 0; k < 4; ++k)
            b.at(offset + k) = UCHAR(value >> (8 * k));
    };
}
Edit putByte(std::size_t offset, UCHAR value) {
    return [=](std::vector<UCHAR>& b) { b.at(offset) = value; };
}
// Fields of 32 bits put in before the byte at offset, as a section would be.
Edit insertAt(std::size_t offset, std::vector<std::uint32_t> fields) {
    // The bytes from offset on move up by four for each field. Four fields at 112 make a 16-byte
    // machine record right behind the process records, and the files then begin at 128. The
    // section's bit in the header must be set as well, or these fields would be read as file
    // record 0.
    return [=](std::vector<UCHAR>& b) {
        std::vector<UCHAR> added;
        for (std::uint32_t value : fields)
            for (int k = 0; k < 4; ++k)
                added.push_back(UCHAR(value >> (8 * k)));
        b.insert(b.begin() + std::ptrdiff_t(offset), added.begin(), added.end());
    };
}
Edit cutTo(std::size_t size) {
    // The size must not be above that of the image, since resize would then add zero bytes instead
    // of cutting.
    return [=](std::vector<UCHAR>& b) { b.resize(size); };
}
Edit append(std::size_t n) {
    // The added bytes are not NUL, so they cannot be mistaken for the separate error about a NUL
    // inside the text.
    return [=](std::vector<UCHAR>& b) { b.insert(b.end(), n, 'z'); };
}
Edit both(Edit first, Edit second) {
    // The second edit works on the image as the first left it, so its offsets must allow for bytes
    // inserted or cut before. The header edits here leave the length alone, which is why they can
    // precede an insertion at 112. Calls may be nested, as LargestCounts does to change four
    // counts.
    return [=](std::vector<UCHAR>& b) {
        first(b);
        second(b);
    };
}

struct Malformed {
    const char* name;
    Edit edit;
    std::string error;
    bool withSections = false;  // an edit of validImageWithSections
    bool withUsers = false;     // an edit of validImageWithUsers
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedModelImages : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedModelImages, OneLineWithTheByteOffset) {
    // withUsers is looked at first: a case that set both flags would get the image with users,
    // which has neither identities nor descriptor numbers. With both left false the base is
    // validImage.
    std::vector<UCHAR> bytes = GetParam().withUsers      ? validImageWithUsers()
                               : GetParam().withSections ? validImageWithSections()
                                                         : validImage();
    GetParam().edit(bytes);
    // Filled in beforehand to catch a reader that writes to its output before the whole image has
    // been checked. After a failure the model must still equal the copy taken here.
    SnapshotModel model = linuxModel({{9, 9, 9, "/untouched", "u", std::nullopt}}, {});
    const SnapshotModel before = model;
    std::string error;
    EXPECT_FALSE(vemo::parseModelImage(bytes, &model, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_TRUE(fixture::sameModel(model, before));
}

// For sums that have to be done in 64 bits. As a list start, 0xFFFFFFFF + 3 would wrap to 2 and
// seem to lie within three entries. As all four counts it gives 32 + 77 * 4294967295 =
// 330712481747, where 77 is 40 + 32 + 4 + 1, the bytes of one process, one file, one handle entry
// and one byte of text.
const std::uint32_t ALL_ONES = 0xFFFFFFFF;

// A line gives the start of the field or text reference at fault, which may not be the edited
// byte: ProgramPathPastTheText changes the length at 48 and is reported at 44. CommandPastTheText
// goes one byte too far, 24 + 3 = 27 in a text of 26. Values over 16 bits are chosen to look right
// when cut, as 0x10001 would become kind 1. SectionsAnnouncedButMissing sets a bit without adding
// bytes, so identity record 1 would run from 200 to 224 in a file of 214.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedModelImages,
    testing::Values(
        // The header.
        Malformed{"EmptyFile", cutTo(0), "file too short for the magic at byte offset 0"},
        Malformed{"CutInsideTheMagic", cutTo(5), "file too short for the magic at byte offset 0"},
        Malformed{"WrongMagic", putByte(7, '3'), "bad magic at byte offset 0"},
        Malformed{"CutBeforeTheConvention", cutTo(10),
                  "file too short for the convention at byte offset 8"},
        Malformed{"ConventionOfOs2", put32(8, 0),
                  "convention 0 is not 1 (Linux) at byte offset 8"},
        Malformed{"CutInsideTheCounts", cutTo(21),
                  "file too short for the handle entry count at byte offset 20"},
        Malformed{"CutBeforeTheTextLength", cutTo(24),
                  "file too short for the text length at byte offset 24"},
        Malformed{"CutInsideTheSections", cutTo(30),
                  "file too short for the sections at byte offset 28"},
        Malformed{"UnknownSection", putByte(28, 32),
                  "sections 32 of the header are not 0 to 31 at byte offset 28"},
        Malformed{"MachineOfNothing", both(put32(28, 16), insertAt(112, {NONE, 0, NONE, 0})),
                  "machine record 0 names neither a host nor a boot at byte offset 112"},
        Malformed{"HostPastTheText", both(put32(28, 16), insertAt(112, {20, 7, NONE, 0})),
                  "host name of machine record 0 runs past the end of the text at byte offset "
                  "112"},
        Malformed{"BootWithALengthButNoStart",
                  both(put32(28, 16), insertAt(112, {0, 2, NONE, 1})),
                  "machine record 0 has no boot id but a length of 1 at byte offset 124"},
        Malformed{"MachineCutShort", both(put32(28, 16), cutTo(120)),
                  "file too short for machine record 0 at byte offset 112"},
        Malformed{"UsersOfNoProcess", both(put32(12, 0), put32(28, 4)),
                  "sections 4 of the header keep users of no process record at byte offset 28"},
        Malformed{"StartTimesOfNoProcess", both(put32(12, 0), put32(28, 8)),
                  "sections 8 of the header keep start times of no process record at byte "
                  "offset 28"},
        Malformed{"IdentitiesOfNoFile", both(put32(16, 0), put32(28, 1)),
                  "sections 1 of the header keep identities of no file record at byte offset 28"},
        Malformed{"DescriptorsOfNoHandleEntry", both(put32(20, 0), put32(28, 2)),
                  "sections 2 of the header keep descriptor numbers of no handle entry at byte "
                  "offset 28"},
        Malformed{"CountsOverTheLimit", put32(16, 0x2000000),
                  "counts make an image of 1073741974 bytes, over 1073741824 at byte offset 12"},
        Malformed{"LargestCounts",
                  both(both(put32(12, ALL_ONES), put32(16, ALL_ONES)),
                       both(put32(20, ALL_ONES), put32(24, ALL_ONES))),
                  "counts make an image of 330712481747 bytes, over 1073741824 at byte offset 12"},
        // The size the counts announce.
        Malformed{"HeaderOnly", cutTo(32),
                  "file too short for process record 0 at byte offset 32"},
        Malformed{"CutInsideAProcessRecord", cutTo(100),
                  "file too short for process record 1 at byte offset 72"},
        Malformed{"CutInsideAFileRecord", cutTo(150),
                  "file too short for file record 1 at byte offset 144"},
        Malformed{"CutInsideTheHandleEntries", cutTo(187),
                  "file too short for handle entry 2 at byte offset 184"},
        Malformed{"CutInsideTheText", cutTo(213),
                  "file too short for the text of 26 bytes at byte offset 188"},
        Malformed{"TrailingByte", append(1), "bytes after the text at byte offset 214"},
        Malformed{"SectionsAnnouncedButMissing", put32(28, 1),
                  "file too short for identity record 1 at byte offset 200"},
        Malformed{"CutInsideTheIdentities", cutTo(210),
                  "file too short for identity record 1 at byte offset 200", true},
        Malformed{"CutInsideTheDescriptorNumbers", cutTo(243),
                  "file too short for descriptor entry 1 at byte offset 240", true},
        Malformed{"TrailingByteAfterTheSections", append(1),
                  "bytes after the text at byte offset 274", true},
        Malformed{"UsersAnnouncedButMissing", put32(28, 4),
                  "file too short for the text of 26 bytes at byte offset 212"},
        Malformed{"CutInsideTheUsers", cutTo(130),
                  "file too short for user record 1 at byte offset 124", false, true},
        Malformed{"TrailingByteAfterTheUsers", append(1),
                  "bytes after the text at byte offset 238", false, true},
        // Process records.
        Malformed{"ProgramPathPastTheText", put32(48, 27),
                  "program path of process record 0 runs past the end of the text at byte "
                  "offset 44"},
        Malformed{"TextReferenceWrappingIn32Bits", put32(44, 0xFFFFFFFE),
                  "program path of process record 0 runs past the end of the text at byte "
                  "offset 44"},
        Malformed{"CommandPastTheText", put32(92, 24),
                  "command of process record 1 runs past the end of the text at byte offset 92"},
        Malformed{"NoProgramPathButALength", put32(88, 3),
                  "process record 1 has no program path but a length of 3 at byte offset 88"},
        Malformed{"NoCommandButALength", put32(92, NONE),
                  "process record 1 has no command but a length of 3 at byte offset 96"},
        Malformed{"UnknownFlags", put32(60, 3),
                  "flags 3 of process record 0 are not 0 or 1 at byte offset 60"},
        Malformed{"ListSpanWithoutAList", put32(108, 1),
                  "process record 1 has no handle list but a list span at byte offset 104"},
        Malformed{"ListPastThePool", put32(68, 4),
                  "handle list of process record 0 runs past the handle entries at byte offset "
                  "64"},
        Malformed{"ListWrappingIn32Bits", put32(64, ALL_ONES),
                  "handle list of process record 0 runs past the handle entries at byte offset "
                  "64"},
        // User records.
        Malformed{"UserNamePastTheText", put32(120, 27),
                  "name of user record 0 runs past the end of the text at byte offset 116", false,
                  true},
        Malformed{"NoUserNameButALength", put32(132, 2),
                  "user record 1 has no name but a length of 2 at byte offset 132", false, true},
        Malformed{"UserNameWithoutAUserId", put32(112, NONE),
                  "user record 0 has a name but no user id at byte offset 112", false, true},
        // File records.
        Malformed{"KindPastTheLast", put32(116, 14),
                  "kind 14 of file record 0 is over 13 at byte offset 116"},
        // The model keeps both in 16 bits: wider values are not cut to fit.
        Malformed{"KindPast16Bits", put32(116, 0x10001),
                  "kind 65537 of file record 0 is over 13 at byte offset 116"},
        Malformed{"AccessBitsOutsideTheFour", put32(152, 18),
                  "access 18 of file record 1 has bits outside 15 at byte offset 152"},
        Malformed{"AccessBitPast16Bits", put32(152, 0x10002),
                  "access 65538 of file record 1 has bits outside 15 at byte offset 152"},
        Malformed{"FilesReservedFieldNotZero", putByte(127, 1),
                  "reserved field of file record 0 is not 0 at byte offset 124"},
        Malformed{"FileWithoutAPath", put32(168, NONE),
                  "file record 1 has no path at byte offset 168"},
        Malformed{"PathPastTheText", put32(172, 9),
                  "path of file record 1 runs past the end of the text at byte offset 168"},
        // Identities, handle entries and the text.
        Malformed{"KnownNeither0Nor1", put32(192, 2),
                  "known 2 of identity record 0 is not 0 or 1 at byte offset 192", true},
        Malformed{"IdentitysReservedFieldNotZero", putByte(223, 0x80),
                  "reserved field of identity record 1 is not 0 at byte offset 220", true},
        Malformed{"HandleNamingNoFileRecord", put32(184, 2),
                  "handle entry 2 names file record 2 of only 2 at byte offset 184"},
        Malformed{"HandleNamingNoFileRecordBesideDescriptors", put32(232, 7),
                  "handle entry 2 names file record 7 of only 2 at byte offset 232", true},
        Malformed{"NulInAPath", putByte(203, 0), "NUL inside the text at byte offset 203"},
        Malformed{"NulInAPathAfterTheSections", putByte(263, 0),
                  "NUL inside the text at byte offset 263", true}),
    [](const testing::TestParamInfo<Malformed>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Version 2: the header at 0, processes at 48 and 88, files at 128 and 160,
// their positions at 192 and 200, socket records at 208 and 240, handle
// entries at 272, holding records at 284, 296 and 308, the text at 320, the
// end at 346.
std::vector<UCHAR> validImage2() {
    SnapshotModel model;
    std::string error;
    if (!vemo::parseModelImage(validImage(), &model, &error))
        return {};
    // Positions add 2 * 8 bytes, sockets 2 * 32 and holdings 3 * 12. With 16 more for the longer
    // header, the 214 bytes of the version 1 image become 346.
    model.positions = {7, 8};
    // Rows 0 and 1 rise as they must. The second socket has the inode of the first as its peer,
    // while the first has peer 0, so peers need not point at each other.
    model.sockets = {linkOf(0, 11, 12, 0), linkOf(1, 21, 12, 11)};
    // Holdings go by process and then by kind, with Cwd before Mem. The cases about order break
    // this by changing a single process number.
    model.holdings = {{0, 0, vemo::HoldingKind::Cwd},
                      {0, 1, vemo::HoldingKind::Mem},
                      {1, 0, vemo::HoldingKind::Cwd}};
    model.netns = 12;
    return vemo::serializeModelImage(model);
}

// Fixes the size and the record counts that the offsets of the version 2 cases rest on.
TEST(ModelImageFormat, TheMalformedVersion2ImagesComeFromAValidOne) {
    std::vector<UCHAR> bytes = validImage2();
    ASSERT_EQ(bytes.size(), 346u);
    SnapshotModel model;
    std::string error;
    ASSERT_TRUE(vemo::parseModelImage(bytes, &model, &error)) << error;
    EXPECT_EQ(model.sockets.size(), 2u);
    EXPECT_EQ(model.holdings.size(), 3u);
    // Only the difference of 12 matters here: the pool is the same as in the version 1 image, from
    // which both numbers come. In this image the path itself lies at 320 + 12 = 332.
    EXPECT_EQ(model.text.substr(200 - 188, 6), "/tmp/a");
}

class MalformedVersion2Images : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedVersion2Images, OneLineWithTheByteOffset) {
    // The cases reuse Malformed, but its two flags are not looked at here; the base is this image
    // for each of them.
    std::vector<UCHAR> bytes = validImage2();
    GetParam().edit(bytes);
    SnapshotModel model;
    std::string error;
    EXPECT_FALSE(vemo::parseModelImage(bytes, &model, &error));
    EXPECT_EQ(error, GetParam().error);
}

// Counts within the size limit are caught at the first record the file cuts short: 0x1000000
// sockets make 512 MiB, which is allowed, but only four whole records fit between 208 and 346, so
// record 4 at 336 is named. For 0x10000000 holdings the total is 12 * 268435456 + 310 =
// 3221225782, over the limit. SocketsOutOfOrder gives both sockets row 0, so equal rows are
// refused too. AnObjectHeldTwiceOfOneKind turns holding 1 into a copy of holding 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedVersion2Images,
    testing::Values(
        Malformed{"CutInsideTheNamespace", cutTo(44),
                  "file too short for the network namespace at byte offset 40"},
        Malformed{"HeaderOnly", cutTo(48),
                  "file too short for process record 0 at byte offset 48"},
        Malformed{"UnknownSection", putByte(28, 64),
                  "sections 64 of the header are not 0 to 63 at byte offset 28"},
        Malformed{"PositionsOfNoFile", both(put32(16, 0), put32(28, 32)),
                  "sections 32 of the header keep positions of no file record at byte offset 28"},
        Malformed{"CutInsideThePositions", cutTo(204),
                  "file too short for position 1 at byte offset 200"},
        Malformed{"SocketsTheFileCannotHold", put32(32, 0x1000000),
                  "file too short for socket record 4 at byte offset 336"},
        Malformed{"HoldingsTheFileCannotHold", put32(36, 1000),
                  "file too short for holding record 5 at byte offset 344"},
        Malformed{"HoldingsOverTheLimit", put32(36, 0x10000000),
                  "counts make an image of 3221225782 bytes, over 1073741824 at byte offset 12"},
        Malformed{"SocketPastTheFiles", put32(240, 2),
                  "socket record 1 names file record 2 of only 2 at byte offset 240"},
        Malformed{"SocketsOutOfOrder", put32(240, 0),
                  "socket record 1 is not after socket record 0 by file record at byte offset "
                  "240"},
        Malformed{"SocketsReservedFieldNotZero", putByte(212, 1),
                  "reserved field of socket record 0 is not 0 at byte offset 212"},
        Malformed{"HoldingPastTheProcesses", put32(308, 2),
                  "holding record 2 names process record 2 of only 2 at byte offset 308"},
        Malformed{"HoldingPastTheFiles", put32(300, 2),
                  "holding record 1 names file record 2 of only 2 at byte offset 300"},
        Malformed{"HoldingKindPastMem", put32(304, 4),
                  "kind 4 of holding record 1 is over 3 at byte offset 304"},
        Malformed{"HoldingsOutOfProcessOrder", put32(284, 1),
                  "holding record 1 is not after holding record 0 by process and kind at byte "
                  "offset 296"},
        Malformed{"HoldingsOutOfKindOrder", put32(296, 1),
                  "holding record 2 is not after holding record 1 by process and kind at byte "
                  "offset 308"},
        Malformed{"AnObjectHeldTwiceOfOneKind", both(put32(300, 0), put32(304, 0)),
                  "holding record 1 repeats holding record 0 at byte offset 300"},
        Malformed{"TrailingByte", append(1), "bytes after the text at byte offset 346"}),
    [](const testing::TestParamInfo<Malformed>& info) { return info.param.name; });

// The header's check alone, as a reader uses it before the rest is read.
TEST(ModelImageFormat, TheHeaderAloneFixesTheSize) {
    std::vector<UCHAR> bytes = validImage();
    // With the records and the text gone, the size below can come only from the header's fields.
    bytes.resize(vemo::MODEL_IMAGE_HEADER_SIZE);
    vemo::ModelImageHeader header;
    std::string error;
    ASSERT_TRUE(vemo::parseModelImageHeader(bytes, &header, &error)) << error;
    EXPECT_EQ(vemo::modelImageSize(header), 214u);
    EXPECT_TRUE(vemo::checkModelImageSize(header, 214, &error));
    // The length is passed as a number, so no file of that size is needed. 5000000000 does not fit
    // in 32 bits, and the surplus is reported at 214, where the announced image ends.
    EXPECT_FALSE(vemo::checkModelImageSize(header, 5000000000, &error));
    EXPECT_EQ(error, "bytes after the text at byte offset 214");
}

// ---------------------------------------------------------------------------
// Models the writer must not write: each would make an image the reader
// refuses, and is named in the reader's words.

struct Unfit {
    const char* name;
    std::function<void(SnapshotModel&)> edit;
    // The line has no byte offset, unlike the reader's, because there is no image yet to point
    // into.
    std::string error;
};

void PrintTo(const Unfit& c, std::ostream* os) { *os << c.name; }

class UnfitModels : public testing::TestWithParam<Unfit> {};

TEST_P(UnfitModels, AreNamedInTheReadersWords) {
    // Each case edits a fresh fixture. The expected lines count on its 6 processes, 14 file
    // records and 12 handle entries, on process 3 having no program path and on process 4 having
    // no list. A change to the fixture in these points has to be followed in the cases.
    SnapshotModel model = fixture::linuxFixture();
    GetParam().edit(model);
    std::string error;
    EXPECT_FALSE(vemo::modelFitsImage(model, &error));
    EXPECT_EQ(error, GetParam().error);
}

// A table beside the records must cover them all or be empty, so 13 identities for 14 files are
// refused, and so are 13 descriptor numbers for 12 entries. Indexes are tried at exactly the
// count: file record 14 of 14 and process record 6 of 6 are the first that do not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnfitModels,
    testing::Values(
        Unfit{"Os2Convention", [](SnapshotModel& m) { m.convention = vemo::Convention::Os2; },
              "convention 0 is not 1 (Linux)"},
        Unfit{"ListSpanWithoutAList", [](SnapshotModel& m) { m.processes[4].listStart = 2; },
              "process record 4 has no handle list but a list span"},
        Unfit{"NoProgramPathButALength",
              [](SnapshotModel& m) { m.processes[3].programPath.length = 1; },
              "process record 3 has no program path but a length of 1"},
        Unfit{"KindPastTheLast", [](SnapshotModel& m) { m.files[2].kind = 14; },
              "kind 14 of file record 2 is over 13"},
        Unfit{"AccessBitsOutsideTheFour", [](SnapshotModel& m) { m.files[0].access = 0x80; },
              "access 128 of file record 0 has bits outside 15"},
        Unfit{"HandleNamingNoFileRecord", [](SnapshotModel& m) { m.handles[1] = 14; },
              "handle entry 1 names file record 14 of only 14"},
        Unfit{"NulInTheText", [](SnapshotModel& m) { m.text[3] = 0; },
              "NUL inside the text"},
        Unfit{"IdentitiesOfSomeFiles", [](SnapshotModel& m) { m.identities.pop_back(); },
              "identities cover 13 of the 14 file records"},
        Unfit{"DescriptorNumbersOfSomeEntries", [](SnapshotModel& m) { m.descriptors.push_back(9); },
              "descriptor numbers cover 13 of the 12 handle entries"},
        Unfit{"UsersOfSomeProcesses", [](SnapshotModel& m) { m.users.pop_back(); },
              "users cover 5 of the 6 process records"},
        Unfit{"StartTimesOfSomeProcesses", [](SnapshotModel& m) { m.startTimes = {1}; },
              "start times cover 1 of the 6 process records"},
        Unfit{"UserNamePastTheText", [](SnapshotModel& m) { m.users[2].name.length = 5000; },
              "name of user record 2 runs past the end of the text"},
        Unfit{"UserNameWithoutAUserId", [](SnapshotModel& m) { m.users[1].uid = NONE; },
              "user record 1 has a name but no user id"},
        Unfit{"PositionsOfSomeFiles", [](SnapshotModel& m) { m.positions = {1, 2}; },
              "positions cover 2 of the 14 file records"},
        Unfit{"SocketsOutOfOrder", [](SnapshotModel& m) { m.sockets = {linkOf(8, 1, 0, 0), linkOf(2, 2, 0, 0)}; },
              "socket record 1 is not after socket record 0 by file record"},
        Unfit{"HoldingOfNoProcess",
              [](SnapshotModel& m) { m.holdings = {{6, 0, vemo::HoldingKind::Cwd}}; },
              "holding record 0 names process record 6 of only 6"},
        Unfit{"TwoMappingsOfOneFile",
              [](SnapshotModel& m) {
                  // The repeated holding does not follow its twin directly: the files are 3, 4, 3
                  // under one process and kind. Files in such a run need not rise, so the order is
                  // right and only the repeat is at fault. Comparing neighbours alone would miss
                  // it.
                  m.holdings = {{1, 3, vemo::HoldingKind::Mem}, {1, 4, vemo::HoldingKind::Mem},
                                {1, 3, vemo::HoldingKind::Mem}};
              },
              "holding record 2 repeats holding record 0"}),
    [](const testing::TestParamInfo<Unfit>& info) { return info.param.name; });

}  // namespace
