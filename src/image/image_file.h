// Reading an image file from disk or standard input.
#ifndef VEMO_IMAGE_FILE_H
#define VEMO_IMAGE_FILE_H

#include <string>
#include <vector>

#include "DosQProc.h"

namespace vemo {

// Reads the file name, or standard input for "-", into *bytes. Stops one
// byte past the largest valid image, so that an endless or huge input is
// still refused by parseImage without being held whole. On failure returns
// false and sets *error to one line saying why.
bool readImageFile(const std::string& name, std::vector<UCHAR>* bytes, std::string* error);

}  // namespace vemo

#endif
