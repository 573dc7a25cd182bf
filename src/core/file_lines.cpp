#include "file_lines.h"

#include <cinttypes>

#include "process_naming.h"

namespace vemo {

namespace {

std::string folded(const UCHAR* text) {
    std::string result;
    for (; *text; ++text)
        result.push_back(char(fold(*text)));
    return result;
}

const UCHAR* pathOf(const SnapshotTables& tables, ULONG pFile) {
    return tables.bytes + tables.files[pFile].record + offsetof(qsFrec_t, name);
}

ULONG field(const UCHAR* p, ULONG width) {
    ULONG value = 0;
    for (ULONG i = width; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

}  // namespace

void named_ofh(Marks* marks, const UCHAR* fn) { marks->modulePaths.insert(folded(fn)); }

LONG printfilerec(const SnapshotTables& tables, std::FILE* fp, const char* s, ULONG pFile,
                  bool lowerCase) {
    const UCHAR* sft = tables.bytes + tables.files[pFile].sft;
    ULONG sfn = field(sft + offsetof(qsSft_t, sfn), 2);
    ULONG size = field(sft + offsetof(qsSft_t, size), 4);
    ULONG attrib = field(sft + offsetof(qsSft_t, attr), 2);
    ULONG mode = field(sft + offsetof(qsSft_t, mode), 2);
    const UCHAR* name = pathOf(tables, pFile);
    std::string lowered;
    if (lowerCase)
        lowered = folded(name);
    // Sizes of 2 GiB and more print unsigned, never as negative numbers.
    return std::fprintf(fp, "%s%u\t%8" PRIu32 " %c%c%c%c%c%c 0x%04x %s\n", s, unsigned(sfn), size,
                        attrib & 0x20 ? 'a' : '-', attrib & 0x10 ? 'd' : '-',
                        attrib & 0x08 ? 'l' : '-', attrib & 0x04 ? 's' : '-',
                        attrib & 0x02 ? 'h' : '-', attrib & 0x01 ? 'r' : '-', unsigned(mode),
                        lowerCase ? lowered.c_str() : reinterpret_cast<const char*>(name));
}

void lsfn(const SnapshotTables& tables, const Marks& marks, std::FILE* out, LONG bAll) {
    std::fputs("SFN\t  SIZE   ATTRIB PATH\n", out);
    for (ULONG pFile = 0; pFile < tables.files.size(); ++pFile) {
        // The first significant character: the second byte behind a
        // leading backslash.
        const UCHAR* name = pathOf(tables, pFile);
        bool upper = isUpper(name[0] == '\\' ? name[1] : name[0]);
        if (!bAll && !upper)
            continue;
        bool accounted = marks.listed[pFile] ||
                         (!marks.modulePaths.empty() && marks.modulePaths.count(folded(name)));
        if (bAll || !accounted)
            printfilerec(tables, out, "", pFile, accounted);
    }
}

}  // namespace vemo
