// Images of snapshot models: a Linux snapshot kept as its model, so that it
// can be reported on another machine, of any architecture. Little-endian
// fixed-size records; docs/model-image.md describes the layout. Version 2
// is written; version 1, without holdings, positions and sockets, is read.
#ifndef VEMO_MODEL_IMAGE_H
#define VEMO_MODEL_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DosQProc.h"
#include "snapshot_model.h"

namespace vemo {

const std::size_t MODEL_IMAGE_HEADER_SIZE = 32;     // version 1
const std::size_t MODEL_IMAGE_HEADER_SIZE_2 = 48;   // version 2
const std::size_t MODEL_IMAGE_PROCESS_SIZE = 40;
const std::size_t MODEL_IMAGE_FILE_SIZE = 32;
const std::size_t MODEL_IMAGE_HANDLE_SIZE = 4;
const std::size_t MODEL_IMAGE_IDENTITY_SIZE = 24;
const std::size_t MODEL_IMAGE_DESCRIPTOR_SIZE = 4;
const std::size_t MODEL_IMAGE_USER_SIZE = 12;
const std::size_t MODEL_IMAGE_START_SIZE = 8;
const std::size_t MODEL_IMAGE_MACHINE_SIZE = 16;
const std::size_t MODEL_IMAGE_POSITION_SIZE = 8;
const std::size_t MODEL_IMAGE_SOCKET_SIZE = 32;
const std::size_t MODEL_IMAGE_HOLDING_SIZE = 12;
// The largest image: its model fits a 32-bit host beside the file's bytes.
const std::uint64_t MODEL_IMAGE_MAX_SIZE = 0x40000000;

// The counts of the header, and which optional sections follow.
struct ModelImageHeader {
    std::uint32_t version = 2;
    std::uint32_t processes = 0;
    std::uint32_t files = 0;
    std::uint32_t handles = 0;
    std::uint32_t textLength = 0;
    bool identities = false;   // an identity record for each file record
    bool descriptors = false;  // a descriptor number for each handle entry
    bool users = false;        // a user record for each process record
    bool starts = false;       // a start time for each process record
    bool machine = false;      // one record of the host's name and boot id
    bool positions = false;    // a position for each file record (version 2)
    std::uint32_t sockets = 0;   // socket records (version 2)
    std::uint32_t holdings = 0;  // holding records (version 2)
    std::uint64_t netns = 0;     // the network namespace of the snapshot's reader
};

// True when bytes begin with the magic of a model image, or with a part of
// it and then end: such a file is read as a model image, and refused as one.
bool beginsLikeModelImage(const std::vector<UCHAR>& bytes);

// True when bytes begin with the whole magic of a model image.
bool beginsWithModelImageMagic(const std::vector<UCHAR>& bytes);

// How many bytes the header takes whose magic bytes begin with: the first
// header size read tells which version, and so how much more to read.
std::size_t modelImageHeaderSize(const std::vector<UCHAR>& bytes);

// Checks the header at the start of bytes, which may hold just the header
// or less. The same one-line *error as parseModelImage.
bool parseModelImageHeader(const std::vector<UCHAR>& bytes, ModelImageHeader* header,
                           std::string* error);

// The size of the one image file this header allows: records are fixed.
std::uint64_t modelImageSize(const ModelImageHeader& header);

// Where the text begins in the image of this header: it ends the file.
std::uint64_t modelImageTextOffset(const ModelImageHeader& header);

// The error parseModelImage gives for a NUL at that byte offset of the text.
std::string nulInTextError(std::uint64_t offset);

// Whether a file of fileSize bytes has the size the header announces; if
// not, the same one-line *error as parseModelImage, so that a reader can
// refuse a file by its size before reading it.
bool checkModelImageSize(const ModelImageHeader& header, std::uint64_t fileSize,
                         std::string* error);

// Reads an image file's bytes, checked whole. On a malformed file returns
// false and sets *error to one line naming what is wrong and its byte offset.
bool parseModelImage(const std::vector<UCHAR>& bytes, SnapshotModel* model, std::string* error);

// Whether serializeModelImage writes an image that parseModelImage reads
// back as model; if not, *error says why, in parseModelImage's words
// without the byte offset.
bool modelFitsImage(const SnapshotModel& model, std::string* error);

// The bytes of the image file for model, its fields as they are.
std::vector<UCHAR> serializeModelImage(const SnapshotModel& model);

}  // namespace vemo

#endif
