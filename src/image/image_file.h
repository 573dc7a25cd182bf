// Reading an image file from disk or standard input.
#ifndef VEMO_IMAGE_FILE_H
#define VEMO_IMAGE_FILE_H

#include <string>
#include <vector>

#include "DosQProc.h"

namespace vemo {

// Reads the file name, or standard input for "-", into *bytes for
// parseImage, or for parseModelImage when it begins like a model image. A
// file that does not begin with the whole magic of either is not a snapshot
// image, and is refused as such. The header comes first: a bad one is refused before anything further is read,
// and a regular file is refused when it is shorter than the buffer its
// header declares (a model image: when it is not the size its header
// announces). Reads no more than one byte past the largest image the header
// allows. On failure returns false and sets *error to one line saying why.
bool readImageFile(const std::string& name, std::vector<UCHAR>* bytes, std::string* error);

}  // namespace vemo

#endif
