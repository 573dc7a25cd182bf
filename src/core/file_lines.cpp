#include "file_lines.h"

#include <cstring>

#include "line_format.h"
#include "process_naming.h"

namespace vemo {

namespace {

std::string folded(const UCHAR* text) {
    std::string result;
    for (; *text; ++text)
        result.push_back(char(fold(*text)));
    return result;
}

// Whether the folded text equals one of paths, without a copy for the
// texts no path has the length of.
bool isModulePath(const Marks& marks, const UCHAR* text, std::string* scratch) {
    std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
    if (length >= marks.pathLengths.size() || !marks.pathLengths[length])
        return false;
    scratch->assign(reinterpret_cast<const char*>(text), length);
    for (char& c : *scratch)
        c = char(fold(UCHAR(c)));
    return marks.modulePaths.count(*scratch) != 0;
}

const UCHAR* pathOf(const SnapshotTables& tables, ULONG pFile) {
    return tables.bytes + tables.files[pFile].record + offsetof(qsFrec_t, name);
}

}  // namespace

void named_ofh(Marks* marks, const UCHAR* fn) {
    std::string path = folded(fn);
    if (path.size() >= marks->pathLengths.size())
        marks->pathLengths.resize(path.size() + 1, false);
    marks->pathLengths[path.size()] = true;
    marks->modulePaths.insert(std::move(path));
}

// "%s%u\t%8u %c%c%c%c%c%c 0x%04x %s\n": prefix, sfn, size, the attribute
// letters, mode and path. Sizes of 2 GiB and more print unsigned, never as
// negative numbers.
LONG printfilerec(const SnapshotTables& tables, std::FILE* fp, const char* s, ULONG pFile,
                  bool lowerCase) {
    const UCHAR* sft = tables.bytes + tables.files[pFile].sft;
    ULONG attrib = ushortAt(sft + offsetof(qsSft_t, attr));
    // Most lines are put together here and written at once.
    char line[256];
    std::size_t prefix = std::strlen(s);
    if (prefix > 16)
        return std::fwrite(s, 1, prefix, fp) == prefix
                   ? LONG(prefix) + printfilerec(tables, fp, "", pFile, lowerCase)
                   : -1;
    std::memcpy(line, s, prefix);
    char* head = line + prefix;
    char* p = putDecimal(head, ushortAt(sft + offsetof(qsSft_t, sfn)));
    *p++ = '\t';
    p = putDecimal(p, ulongAt(sft + offsetof(qsSft_t, size)), 8);
    *p++ = ' ';
    static const char LETTERS[] = "adlshr";
    for (int bit = 0; bit < 6; ++bit)
        *p++ = attrib & (0x20u >> bit) ? LETTERS[bit] : '-';
    std::memcpy(p, " 0x", 3);
    p = putHex4(p + 3, ushortAt(sft + offsetof(qsSft_t, mode)));
    *p++ = ' ';
    const UCHAR* name = pathOf(tables, pFile);
    std::size_t nameLength = std::strlen(reinterpret_cast<const char*>(name));
    std::size_t length = std::size_t(p - line);
    if (length + nameLength + 1 <= sizeof line) {
        for (std::size_t i = 0; i < nameLength; ++i)
            *p++ = char(lowerCase ? fold(name[i]) : name[i]);
        *p++ = '\n';
        length = std::size_t(p - line);
        return std::fwrite(line, 1, length, fp) == length ? LONG(length) : -1;
    }
    if (std::fwrite(line, 1, length, fp) != length)
        return -1;
    long written = putText(fp, name, lowerCase);
    if (written < 0 || std::fputc('\n', fp) == EOF)
        return -1;
    return LONG(length + std::size_t(written) + 1);
}

void lsfn(const SnapshotTables& tables, const Marks& marks, std::FILE* out, LONG bAll) {
    std::fputs("SFN\t  SIZE   ATTRIB PATH\n", out);
    std::string scratch;
    for (ULONG pFile = 0; pFile < tables.files.size(); ++pFile) {
        // The first significant character: the second byte behind a
        // leading backslash.
        const UCHAR* name = pathOf(tables, pFile);
        bool upper = isUpper(name[0] == '\\' ? name[1] : name[0]);
        if (!bAll && !upper)
            continue;
        bool accounted = marks.listed[pFile] || isModulePath(marks, name, &scratch);
        if (bAll || !accounted)
            printfilerec(tables, out, "", pFile, accounted);
    }
}

}  // namespace vemo
