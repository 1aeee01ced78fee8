// The filter's result codes. Any other value passes through from the host or the kernel.
#pragma once

#include <stdint.h>

#include "HostApi.h"

CLP_ENUM(int32_t) {
    RC_OK = 1,
    RC_FAILURE = 0,
    RC_OUT_OF_MEMORY = -1,
    RC_WRITE_FAILED = -5,
    RC_READ_FAILED = -7,
    RC_NO_FILE_NAME = -8,
    RC_NOT_THIS_FORMAT = -9,
    RC_OPEN_FAILED = -10,
    RC_CREATE_FAILED = -14,
    RC_BAD_COMPRESSION = -15,
    RC_UNSUPPORTED_DEPTH = -27,
};

