// A text entry (CF_TEXT): measured for fltInfo, and drawn for fltLoad as black text on a
// white 1-bit image, one line per tmHeight of the kernel's reference device context, then
// delivered row by row. An LF ends a line, a CR adds nothing, and the text ends at the
// payload's end or at the first NUL after its first byte.
#pragma once

#include <cstdint>

#include "Common/Directory.h"
#include "host/Records.h"

// The text's size as renderTextEntry draws it: one tmHeight per line, one tmAveCharWidth
// per character of the longest line, as a 1-bit image. Takes one block of dataLength bytes
// for the payload (kClptoolsTag), freed before the call returns; once the payload is read,
// the metrics come from one hostGetScreenDC(PRIMARY_SCREEN) call, with that tag too.
// Metrics that cannot be had measure zero.
int32_t measureTextEntry(InfoRequest* request, const ClpFormatEntry& entry);

// Gives the host bitmap its two-entry palette (white, black) first. Takes, in this order
// and each tagged kClptoolsTag:
//   1. the payload and a NUL behind it (dataLength + 1 bytes);
//   2. a 216-byte record, which hostCreateBitmap makes a 1-bit image of the host bitmap's
//      width and height, hostFillBitmap makes white, and hostCreateBitmapDC gives a
//      context; a result other than RC_OK from the first two comes back unchanged, no
//      context is RC_FAILURE;
//   3. a line buffer of dataLength + 1 bytes while the lines are drawn (one
//      hostGetScreenDC call for the metrics), freed as soon as they are;
//   4. a row buffer of three bytes per pixel, or the host's bytesPerRow where that is
//      longer; the image is then opened for row access and each row copied out and
//      delivered, the host's height read again before each row. A copy result below 1
//      comes back unchanged.
// Everything else is given back in one place, on every path, each step only for what was
// taken, in this order: the payload, when the image was made but row access never opened;
// the row access closed (release mode 1, outcome 1, however the rows ended); the image
// freed; its context deleted; the record; the payload, when still held; the row buffer.
int32_t renderTextEntry(LoadRequest* request, int32_t file, const ClpFormatEntry& entry);
