/*
 * Formats the lines of the OS/2 report and picks the files that nothing accounted for. named_ofh
 * stores program paths folded, and lookups fold a file's path the same way before comparing. The
 * marks must therefore be complete before lsfn runs, since a path noted later is not seen.
 */
#include "file_lines.h"

#include <cstring>

#include "line_format.h"
#include "case_rules.h"

namespace vemo {

namespace {

// Whether the folded text equals one of the module paths, without a copy
// for the texts no module path has the length of.
bool isModulePath(const Marks& marks, const char* text, std::size_t length,
                  std::string* scratch) {
    if (length >= marks.pathLengths.size() || !marks.pathLengths[length])
        return false;
    scratch->assign(text, length);
    for (char& c : *scratch)
        c = char(fold(static_cast<unsigned char>(c)));
    return marks.modulePaths.count(*scratch) != 0;
}

}  // namespace

void named_ofh(Marks* marks, const char* fn, std::size_t length) {
    std::string path(fn, length);
    for (char& c : path)
        c = char(fold(static_cast<unsigned char>(c)));
    // Index path.size() must exist, so a path of 12 bytes needs 13 entries; isModulePath takes a
    // length beyond the vector as no match.
    if (path.size() >= marks->pathLengths.size())
        marks->pathLengths.resize(path.size() + 1, false);
    marks->pathLengths[path.size()] = true;
    marks->modulePaths.insert(std::move(path));
}

void appendOs2FileLine(std::string* out, const FileCells& cells, bool lowerCase) {
    char head[24];
    appendCell(out, cells.desc);
    out->push_back('\t');
    // A snapshot's sizes are 32-bit; 2 GiB and more print unsigned.
    out->append(head, std::size_t(putDecimal(head, std::uint32_t(cells.size.number), 8) - head));
    out->push_back(' ');
    appendCell(out, cells.type);
    out->push_back(' ');
    appendCell(out, cells.access);
    out->push_back(' ');
    // Folding starts here, so the text already in *out, such as printfilerec's prefix, keeps its
    // case.
    const std::size_t start = out->size();
    appendCell(out, cells.path);
    if (lowerCase)
        for (std::size_t i = start; i < out->size(); ++i)
            (*out)[i] = char(fold(static_cast<unsigned char>((*out)[i])));
    out->push_back('\n');
}

long printfilerec(const SnapshotModel& model, std::FILE* fp, const char* s, std::uint32_t row,
                  bool lowerCase) {
    FileCells cells;
    fileCells(model, row, &cells);
    std::string line(s);
    appendOs2FileLine(&line, cells, lowerCase);
    return std::fwrite(line.data(), 1, line.size(), fp) == line.size() ? long(line.size()) : -1;
}

bool accountedFor(const SnapshotModel& model, const Marks& marks, std::uint32_t row,
                  std::string* scratch) {
    const ModelFile& file = model.files[row];
    // listed is indexed unchecked, so it needs an entry for each file row; the path is folded only
    // when the row is not listed.
    return marks.listed[row] || isModulePath(marks, model.bytesOf(file.path), file.path.length, scratch);
}

bool readsUpperCase(const SnapshotModel& model, std::uint32_t row) {
    const ModelFile& file = model.files[row];
    const char* name = model.bytesOf(file.path);
    unsigned char first = file.path.length == 0 ? 0 : static_cast<unsigned char>(name[0]);
    unsigned char second = file.path.length < 2 ? 0 : static_cast<unsigned char>(name[1]);
    // With \OS2 the O decides, with C:\OS2 the C; a missing character reads as 0.
    return isUpper(first == '\\' ? second : first);
}

void appendAttributes(std::string* out, std::uint16_t attributes) {
    static const char LETTERS[] = "adlshr";
    // The mask starts at 0x20 for a and ends at 0x01 for r: 0x21 gives a----r.
    for (int bit = 0; bit < 6; ++bit)
        out->push_back(attributes & (0x20u >> bit) ? LETTERS[bit] : '-');
}

void appendOpenMode(std::string* out, std::uint16_t mode) {
    char text[6] = {'0', 'x'};
    putHex4(text + 2, mode);
    // text has no terminating zero, so the length is given.
    out->append(text, 6);
}

void lsfn(const SnapshotModel& model, const Marks& marks, std::FILE* out, bool bAll) {
    std::fputs("SFN\t  SIZE   ATTRIB PATH\n", out);
    std::string scratch;
    for (std::uint32_t row = 0; row < model.files.size(); ++row) {
        if (!bAll && !readsUpperCase(model, row))
            continue;
        // Lower case marks the accounted files, which appear only with bAll; the others keep their
        // path's own case.
        bool accounted = accountedFor(model, marks, row, &scratch);
        if (bAll || !accounted)
            printfilerec(model, out, "", row, accounted);
    }
}

}  // namespace vemo
