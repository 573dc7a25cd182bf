// Where an answer's text goes: gathered in memory, written in pieces, so that
// a million lines cost a few hundred writes. Each write is noted, so that a
// failure keeps its reason (see write_errors.h).
#ifndef VEMO_OUTPUT_SINK_H
#define VEMO_OUTPUT_SINK_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace vemo {

class OutputSink {
public:
    explicit OutputSink(std::FILE* out);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // What is not yet written; writers append to it.
    std::string text;

    // Writes what is gathered once it is a piece's worth.
    void maybeFlush() {
        if (text.size() >= PIECE)
            flush();
    }
    // Writes what is gathered now, as before writing to the stream itself.
    void flush();
    std::FILE* stream() const { return out_; }

    static const std::size_t PIECE = 1 << 16;

private:
    std::FILE* out_;
};

}  // namespace vemo

#endif
