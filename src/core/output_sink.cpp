/*
 * Hands gathered text to the stream in one fwrite, notes the outcome and empties the buffer;
 * destruction flushes the rest.
 */
#include "output_sink.h"

#include "write_errors.h"

namespace vemo {

OutputSink::OutputSink(std::FILE* out) : out_(out) { text.reserve(PIECE + 4096); }

OutputSink::~OutputSink() { flush(); }

void OutputSink::flush() {
    if (text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), out_);
    noteWrite(out_);
    text.clear();
}

}  // namespace vemo
