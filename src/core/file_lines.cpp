/*
 * Formats file lines of the OS/2 report and tells which files are accounted for. named_ofh stores
 * folded program paths in the marks; accountedFor later checks a row against them and against the
 * listed flags, and lsfn prints what remains. The marks must therefore be filled before lsfn runs,
 * and marks.listed needs an entry for each file row, as it is indexed unchecked.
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
    // With module paths of 12 and 20 bytes, pathLengths has 21 entries, true at 12 and 20: a text
    // of 15 fails on its entry and one of 30 on the bound, both before any folding.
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
    // Grown to the length plus one, so that the length itself is an index. The length is noted
    // before path is moved into the set, after which its size can no longer be relied on.
    if (path.size() >= marks->pathLengths.size())
        marks->pathLengths.resize(path.size() + 1, false);
    marks->pathLengths[path.size()] = true;
    marks->modulePaths.insert(std::move(path));
}

// "%s%u\t%8u %c%c%c%c%c%c 0x%04x %s\n": prefix, sfn, size, the attribute
// letters, mode and path. Sizes of 2 GiB and more print unsigned, never as
// negative numbers.
long printfilerec(const SnapshotModel& model, std::FILE* fp, const char* s, std::uint32_t row,
                  bool lowerCase) {
    const ModelFile& file = model.files[row];
    // Most lines are put together here and written at once.
    char line[256];
    std::size_t prefix = std::strlen(s);
    // A prefix over 16 bytes is written by itself and the line repeated with an empty one, so that
    // prefix and columns are sure to fit in line. The result still counts the prefix.
    if (prefix > 16) {
        if (std::fwrite(s, 1, prefix, fp) != prefix)
            return -1;
        long rest = printfilerec(model, fp, "", row, lowerCase);
        return rest < 0 ? -1 : long(prefix) + rest;
    }
    std::memcpy(line, s, prefix);
    char* p = putDecimal(line + prefix, file.number);
    *p++ = '\t';
    p = putDecimal(p, std::uint32_t(file.size), 8);
    *p++ = ' ';
    static const char LETTERS[] = "adlshr";
    // The letters run from bit 0x20 down to 0x01: a kind of 0x21 gives "a----r".
    for (int bit = 0; bit < 6; ++bit)
        *p++ = file.kind & (0x20u >> bit) ? LETTERS[bit] : '-';
    std::memcpy(p, " 0x", 3);
    p = putHex4(p + 3, file.access);
    *p++ = ' ';
    const char* name = model.bytesOf(file.path);
    std::size_t nameLength = file.path.length;
    std::size_t length = std::size_t(p - line);
    // The 1 is for the newline. With 30 bytes of prefix and columns, a path of up to 225 bytes
    // fits; a longer one goes out in separate writes below.
    if (length + nameLength + 1 <= sizeof line) {
        for (std::size_t i = 0; i < nameLength; ++i)
            *p++ = char(lowerCase ? fold(static_cast<unsigned char>(name[i])) : static_cast<unsigned char>(name[i]));
        *p++ = '\n';
        length = std::size_t(p - line);
        return std::fwrite(line, 1, length, fp) == length ? long(length) : -1;
    }
    if (std::fwrite(line, 1, length, fp) != length)
        return -1;
    long written = putText(fp, name, nameLength, lowerCase);
    if (written < 0 || std::fputc('\n', fp) == EOF)
        return -1;
    return long(length + std::size_t(written) + 1);
}

bool accountedFor(const SnapshotModel& model, const Marks& marks, std::uint32_t row,
                  std::string* scratch) {
    const ModelFile& file = model.files[row];
    // The flag comes first, as it spares folding the path.
    return marks.listed[row] || isModulePath(marks, model.bytesOf(file.path), file.path.length, scratch);
}

bool readsUpperCase(const SnapshotModel& model, std::uint32_t row) {
    const ModelFile& file = model.files[row];
    const char* name = model.bytesOf(file.path);
    // A zero byte stands for a character the path does not have, so an empty path or a lone
    // backslash is never read past its end. For "\OS2" the "O" decides.
    unsigned char first = file.path.length == 0 ? 0 : static_cast<unsigned char>(name[0]);
    unsigned char second = file.path.length < 2 ? 0 : static_cast<unsigned char>(name[1]);
    return isUpper(first == '\\' ? second : first);
}

void appendAttributes(std::string* out, std::uint16_t attributes) {
    static const char LETTERS[] = "adlshr";
    for (int bit = 0; bit < 6; ++bit)
        out->push_back(attributes & (0x20u >> bit) ? LETTERS[bit] : '-');
}

void appendOpenMode(std::string* out, std::uint16_t mode) {
    // Exactly six characters with no terminator, hence the explicit length in append.
    char text[6] = {'0', 'x'};
    putHex4(text + 2, mode);
    out->append(text, 6);
}

void lsfn(const SnapshotModel& model, const Marks& marks, std::FILE* out, bool bAll) {
    std::fputs("SFN\t  SIZE   ATTRIB PATH\n", out);
    std::string scratch;
    for (std::uint32_t row = 0; row < model.files.size(); ++row) {
        // The cheap test of the first character runs before the look-up of the path.
        if (!bAll && !readsUpperCase(model, row))
            continue;
        bool accounted = accountedFor(model, marks, row, &scratch);
        // With bAll, lower case tells the accounted files from the others. Without it, only files
        // not accounted for get here, so paths keep their own case.
        if (bAll || !accounted)
            printfilerec(model, out, "", row, accounted);
    }
}

}  // namespace vemo
