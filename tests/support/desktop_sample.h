// The sample that ships as examples/desktop.qsimage: a desktop session as
// the kernel's snapshot shows it, made from the snapshot builder so that it
// can be made again.
#ifndef VEMO_TEST_DESKTOP_SAMPLE_H
#define VEMO_TEST_DESKTOP_SAMPLE_H

#include <vector>

#include "DosQProc.h"

namespace fixture {

// The bytes of the sample's image file.
std::vector<vemo::UCHAR> desktopSampleImage();

}  // namespace fixture

#endif
