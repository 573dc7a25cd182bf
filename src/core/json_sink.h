// The sink's JSON form: the answer's cells written straight into the
// output as JSON text, a key and a value at a time, with no document held
// in memory. The commas are the writer's; callers only open and close.
#ifndef VEMO_JSON_SINK_H
#define VEMO_JSON_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output_sink.h"
#include "row_cells.h"

namespace vemo {

class JsonSink : public OutputSink {
public:
    explicit JsonSink(std::FILE* out) : OutputSink(out) {}

    // Keys are the schema's own names: written as they are.
    void key(const char* name);
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void null();
    void boolean(bool value);
    void number(std::uint64_t value);
    // A string of the program's own words; bytes that are not UTF-8 read
    // U+FFFD, with nothing beside them.
    void word(const char* bytes, std::size_t length);
    void word(const char* bytes) { word(bytes, std::char_traits<char>::length(bytes)); }
    void word(const std::string& bytes) { word(bytes.data(), bytes.size()); }

    // The key and the system's bytes: as they are where valid UTF-8, else
    // U+FFFD for each byte that begins no valid sequence, and key_hex after
    // it with every byte.
    void textField(const char* name, const char* bytes, std::size_t length);
    // The key and the cell, null where not known.
    void cell(const char* name, const Cell& cell);
    // A cell as an element of an array: no _hex beside it.
    void cellValue(const Cell& cell);

    // Ends a line of NDJSON.
    void endLine();

private:
    void comma() {
        if (!first_)
            text.push_back(',');
        first_ = false;
    }
    void open(char bracket) {
        comma();
        text.push_back(bracket);
        first_ = true;
    }
    void close(char bracket) {
        text.push_back(bracket);
        first_ = false;
    }
    // Writes the string; false where some byte was not UTF-8.
    bool string(const char* bytes, std::size_t length);

    // Nothing yet in the object or array just opened, or just after a key.
    bool first_ = true;
    std::string scratch_;
};

}  // namespace vemo

#endif
