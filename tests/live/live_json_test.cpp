// vemo --json on this machine, read back with a JSON parser: the tree of
// the test's own in the whole report, and a FILE question's whole document.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "live_support.h"
#include "process_tree.h"

namespace {

using live::ProcessTree;
using live::runProgram;
using live::TemporaryDirectory;
using nlohmann::json;

// Runs vemo with --json on the fixture's process tree and compares the parsed answer with JSON
// built here. heldFile() turns a tab-separated line of the tree into one file entry, and
// addObjectFields() adds what it reads from stat and fdinfo, so the tree must be alive while the
// expected values are built. Description numbers cannot be known beforehand: they are taken from
// the answer, directly or counted on from the first. document() expects status 0 and an empty
// error output, and throws when the output is not JSON.
json document(const std::vector<std::string>& args) {
    live::Run run = runProgram(VEMO_PROGRAM, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return json::parse(run.out);
}

// Keeps empty fields and returns at least one: "3,4" gives 3 and 4, and a line without the
// separator comes back whole.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string::size_type at = 0, end;
    while ((end = line.find(separator, at)) != std::string::npos) {
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    fields.push_back(line.substr(at));
    return fields;
}

// What the JSON says of a file besides its line: major:minor and inode
// where it has a path (the rest are not examined), its position as the
// holder's fdinfo gives it.
void addObjectFields(json* file, pid_t holder, const std::string& fd, const std::string& path) {
    struct stat status;
    if (!path.empty() && path[0] == '/' && stat(path.c_str(), &status) == 0) {
        (*file)["dev"] = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
        (*file)["inode"] = status.st_ino;
    } else {
        (*file)["dev"] = nullptr;
        (*file)["inode"] = nullptr;
    }
    std::ifstream info("/proc/" + std::to_string(holder) + "/fdinfo/" + fd);
    std::string word;
    unsigned long long position = 0;
    // fdinfo has "pos:" followed by a number, so "pos: 10" gives 10. If the file cannot be read
    // the position stays 0.
    while (info >> word)
        if (word == "pos:" && info >> position)
            break;
    (*file)["pos"] = position;
}

// A held file from its descriptor numbers ("3,4") and a file line's rest
// (size, type, access, path).
json heldFile(pid_t holder, long description, const std::string& descriptors,
              const std::string& rest, const json& from) {
    // rest must have four columns: "10\tREG\tr---\t/x" gives size 10, type REG, access r--- and
    // path /x. A tab within the path would cut it short.
    std::vector<std::string> f = split(rest, '\t');
    json fds = json::array();
    for (const std::string& fd : split(descriptors, ','))
        fds.push_back(std::stoul(fd));
    json file{{"from", from},   {"fd", fds},        {"desc", description},
              {"size", std::stoull(f[0])}, {"type", f[1]}, {"access", f[2]},
              {"path", f[3]},   {"inherited", !from.is_null()}};
    addObjectFields(&file, holder, split(descriptors, ',')[0], f[3]);
    return file;
}

// Returns a pointer into d, so a change through it changes the document; it holds only as long as
// the processes array is not resized.
json* processOf(json& d, pid_t pid) {
    for (json& p : d["processes"])
        if (p["pid"] == pid)
            return &p;
    return nullptr;
}

// directory_ must stay declared before tree_, which is built from its path and is destroyed first.
class LiveJson : public testing::Test {
protected:
    TemporaryDirectory directory_;
    ProcessTree tree_{directory_.path()};
};

// The parent's files all its own; the child's inherited from the parent
// but its own read.
TEST_F(LiveJson, TheTreeInTheReport) {
    json d = document({"--json"});
    EXPECT_EQ(d["system"], "linux");
    json* parent = processOf(d, tree_.parent());
    json* child = processOf(d, tree_.child());
    ASSERT_TRUE(parent && child);
    // The directories, program and mappings after the descriptors: their
    // words and paths as /proc gives them.
    for (auto [process, pid] : {std::pair<json*, pid_t>{parent, tree_.parent()},
                                std::pair<json*, pid_t>{child, tree_.child()}}) {
        json descriptors = json::array();
        std::vector<std::string> places;
        for (const json& f : (*process)["files"]) {
            // A file held by descriptors ends its fd list with a number; a directory, program or
            // mapping has a word there, such as cwd, txt or mem.
            const json& last = f["fd"].back();
            if (last.is_string())
                places.push_back(last.get<std::string>() + "\t" + f["path"].get<std::string>());
            else
                descriptors.push_back(f);
        }
        // Checked here in order, then taken out of files, so the comparisons below see descriptors
        // only.
        EXPECT_EQ(places, live::placesOf(pid));
        (*process)["files"] = descriptors;
    }
    // Only the first number is taken from the answer. The parent's files must be numbered one
    // after another from it: with 7 first, the third is 9.
    long first = (*parent)["files"][0]["desc"].get<long>();
    json parentFiles = json::array(), childFiles = json::array();
    std::vector<std::string> rests = tree_.parentFiles();
    for (std::size_t k = 0; k < rests.size(); ++k) {
        const std::string fds = ProcessTree::parentDescriptors()[k];
        parentFiles.push_back(heldFile(tree_.parent(), first + long(k), fds, rests[k], nullptr));
        // The exec closed these in the child, so they appear under the parent alone. An inherited
        // file is built with the parent as holder, because both share the position.
        if (rests[k].find("cloexec") == std::string::npos)
            childFiles.push_back(
                heldFile(tree_.parent(), first + long(k), fds, rests[k], tree_.parent()));
    }
    long own = (*child)["files"].back()["desc"].get<long>();
    childFiles.push_back(heldFile(tree_.child(), own, ProcessTree::childDescriptors()[0],
                                  tree_.childFiles()[0], nullptr));
    // program is copied from the answer and so not checked here; the child's is checked below. The
    // extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(*parent, (json{{"pid", tree_.parent()},
                             {"ppid", getpid()},
                             {"user", live::thisUser()},
                             {"uid", geteuid()},
                             {"process", live::thisProgramName()},
                             {"command", live::commandOf(tree_.parent())},
                             {"program", (*parent)["program"]},
                             {"open", live::descriptorCount(tree_.parent())},
                             {"readable", true},
                             {"files", parentFiles}}));
    EXPECT_EQ(*child, (json{{"pid", tree_.child()},
                            {"ppid", tree_.parent()},
                            {"user", live::thisUser()},
                            {"uid", geteuid()},
                            {"process", "sleep"},
                            {"command", "sleep"},
                            {"program", "/usr/bin/sleep"},
                            {"open", live::descriptorCount(tree_.child())},
                            {"readable", true},
                            {"files", childFiles}}));
    EXPECT_TRUE(d["unlisted"].is_array());
}

TEST_F(LiveJson, FileQuestion) {
    const std::string shared = directory_.path() + "/shared.txt";
    json d = document({"--json", shared});
    ASSERT_EQ(d["questions"].size(), 1u);
    long n = d["questions"][0]["descriptions"][0]["desc"].get<long>();
    json file = heldFile(tree_.parent(), n, "3,4", "10\tREG\tr---\t" + shared, nullptr);
    json inherited =
        heldFile(tree_.parent(), n, "3,4", "10\tREG\tr---\t" + shared, tree_.parent());
    json parentRow{{"pid", tree_.parent()},
                   {"ppid", getpid()},
                   {"user", live::thisUser()},
                   {"uid", geteuid()},
                   {"process", live::thisProgramName()},
                   {"command", live::commandOf(tree_.parent())},
                   {"program", d["processes"][0]["program"]},
                   {"open", live::descriptorCount(tree_.parent())},
                   {"readable", true},
                   {"files", json::array({file})}};
    json childRow{{"pid", tree_.child()},
                  {"ppid", tree_.parent()},
                  {"user", live::thisUser()},
                  {"uid", geteuid()},
                  {"process", "sleep"},
                  {"command", "sleep"},
                  {"program", "/usr/bin/sleep"},
                  {"open", live::descriptorCount(tree_.child())},
                  {"readable", true},
                  {"files", json::array({inherited})}};
    // A description has the file's fields without those that belong to one holder, which move into
    // holders below.
    json description = file;
    for (const char* column : {"from", "fd", "inherited"})
        description.erase(column);
    description["holders"] = json::array(
        {json{{"pid", tree_.parent()}, {"ppid", getpid()}, {"from", nullptr}, {"fd", {3, 4}},
              {"process", live::thisProgramName()}, {"inherited", false}},
         json{{"pid", tree_.child()}, {"ppid", tree_.parent()}, {"from", tree_.parent()},
              {"fd", {3, 4}}, {"process", "sleep"}, {"inherited", true}}});
    // With a reader set for the test, the answer must name it; otherwise whatever the answer gives
    // is accepted.
    json reader = live::testReader() ? json(live::testReader()) : d["reader"];
    // Processes are expected in order of pid, and a child can get a lower pid than its parent once
    // numbers wrap. The holders above keep the parent first either way.
    EXPECT_EQ(d, (json{{"system", "linux"},
                       {"reader", reader},
                       {"processes", tree_.parent() < tree_.child()
                                         ? json::array({parentRow, childRow})
                                         : json::array({childRow, parentRow})},
                       {"unlisted", json::array()},
                       {"questions", json::array({json{{"file", shared},
                                                       {"descriptions", {description}}}})}}));
}

}  // namespace
