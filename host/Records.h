// The records exchanged between a host, the filter and the kernel, and the host functions
// reached through them. Every record is packed; bytes not named here belong to the host
// and the kernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "HostApi.h"

#pragma pack(push, 1)

typedef struct BitmapDescriptor {
    uint8_t reserved0[12];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerRow;
    uint8_t reserved28[20];
    int32_t rowOrder;     // 4: row 0 is the picture's bottom row
    int32_t colourOrder;  // 1: blue, green, red, as in DIB files
    uint8_t reserved56[16];
    int32_t xResolution;
    int32_t yResolution;
    uint8_t reserved80[136];
} BitmapDescriptor;

CLP_ENUM(int32_t) {
    ROW_ORDER_BOTTOM_UP = 4,
    COLOUR_ORDER_BGR = 1,
    BITMAP_DESCRIPTOR_SIZE = 216,
};

typedef int32_t(HOSTAPI* RowCallback)(uint32_t callbackContext, BitmapDescriptor* bitmap,
                                      uint8_t* row, uint32_t flags, int32_t rowIndex,
                                      int32_t rowCount, uint32_t callbackUserData);
// decodeFromMemory takes the first image of the file, one image; the two trailing
// pointers are the host's and the filter passes none.
typedef int32_t(HOSTAPI* DecodeFromMemory)(const void* file, BitmapDescriptor* record,
                                           uint32_t recordSize, int32_t firstImage,
                                           int32_t imageCount, uint32_t fileSize,
                                           void* reserved1, void* reserved2);
// Rows go between the filter and the host one per call: `rowsPerCall` and `rowCount` are
// always 1.
typedef int32_t(HOSTAPI* PrepareConversion)(BitmapDescriptor* bitmap,
                                            BitmapDescriptor** workBitmap, int32_t bitsPerPixel,
                                            uint32_t* flagsCopy, uint8_t** rowBuffer,
                                            int32_t rowsPerCall, uint32_t conversionParamA,
                                            uint32_t conversionParamB, uint8_t** paletteRecord);
typedef int32_t(HOSTAPI* SupplyRow)(BitmapDescriptor* bitmap, BitmapDescriptor* workBitmap,
                                    uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                    uint32_t flags, uint32_t conversionParamA,
                                    uint32_t conversionParamB, uint8_t* paletteRecord);

// The fixed arguments of those calls.
CLP_ENUM(int32_t) {
    DECODE_FIRST_IMAGE = 0,
    DECODE_IMAGE_COUNT = 1,
    ROWS_PER_CALL = 1,
};

// prepareConversion's palette record: the host's own bytes, then the output palette as
// RGBQUADs in file order from this byte offset on.
CLP_ENUM(uint32_t) { PALETTE_RECORD_ENTRIES_OFFSET = 8 };
typedef int32_t(HOSTAPI* ReleaseConversion)(BitmapDescriptor* bitmap,
                                            BitmapDescriptor** workBitmap, uint32_t* flagsCopy,
                                            uint8_t** rowBuffer, uint8_t** paletteRecord);

// Row flag word: every row, plus the first and last row of a sequence.
CLP_ENUM(uint32_t) {
    ROW_FLAGS_EVERY = 0x23,
    ROW_FLAG_FIRST = 0x04,
    ROW_FLAG_LAST = 0x08,
};

typedef struct InfoRequest {
    uint8_t reserved0[8];
    int32_t fileHandle;
    struct ImageInfo* imageInfo;
} InfoRequest;

typedef struct ImageInfo {
    uint8_t reserved0[4];
    int32_t formatCode;
    uint8_t reserved8[1024];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t reserved1044[8];
    uint64_t imageSize;
    char16_t compressionName[20];
    int32_t rowOrder;
    int32_t colourOrder;
} ImageInfo;

typedef struct LoadRequest {
    const char* fileName;
    BitmapDescriptor* bitmap;
    uint8_t reserved8[4];
    RowCallback rowCallback;
    uint32_t callbackUserData;
    uint8_t reserved20[36];
    uint32_t callbackContext;
    uint8_t reserved60[2020];
    DecodeFromMemory decodeFromMemory;
} LoadRequest;

typedef struct SaveRequest {
    const char* fileName;
    BitmapDescriptor* bitmap;
    int32_t bitsPerPixel;
    int32_t formatCode;
    uint32_t flags;
    uint32_t conversionParamA;
    uint32_t conversionParamB;
    uint8_t reserved28[832];
    PrepareConversion prepareConversion;
    ReleaseConversion releaseConversion;
    SupplyRow supplyRow;
} SaveRequest;

CLP_ENUM(uint32_t) { SAVE_FLAG_SET_BY_FILTER = 0x1000 };

// The host's file-format codes: ImageInfo's for a clipboard file, and SaveRequest's for one
// saved plain or with RLE8.
CLP_ENUM(int32_t) {
    CLP_FORMAT_CODE = 114,
    CLP_RLE_FORMAT_CODE = 291,
};

#pragma pack(pop)

static_assert(sizeof(BitmapDescriptor) == 216, "BitmapDescriptor is 216 bytes");
static_assert(offsetof(BitmapDescriptor, width) == 12, "");
static_assert(offsetof(BitmapDescriptor, height) == 16, "");
static_assert(offsetof(BitmapDescriptor, bitsPerPixel) == 20, "");
static_assert(offsetof(BitmapDescriptor, bytesPerRow) == 24, "");
static_assert(offsetof(BitmapDescriptor, rowOrder) == 48, "");
static_assert(offsetof(BitmapDescriptor, colourOrder) == 52, "");
static_assert(offsetof(BitmapDescriptor, xResolution) == 72, "");
static_assert(offsetof(BitmapDescriptor, yResolution) == 76, "");

static_assert(sizeof(InfoRequest) == 16, "");
static_assert(offsetof(InfoRequest, fileHandle) == 8, "");
static_assert(offsetof(InfoRequest, imageInfo) == 12, "");

static_assert(sizeof(ImageInfo) == 1108, "ImageInfo is at least 1108 bytes");
static_assert(offsetof(ImageInfo, formatCode) == 4, "");
static_assert(offsetof(ImageInfo, width) == 1032, "");
static_assert(offsetof(ImageInfo, height) == 1036, "");
static_assert(offsetof(ImageInfo, bitsPerPixel) == 1040, "");
static_assert(offsetof(ImageInfo, imageSize) == 1052, "");
static_assert(offsetof(ImageInfo, compressionName) == 1060, "");
static_assert(offsetof(ImageInfo, rowOrder) == 1100, "");
static_assert(offsetof(ImageInfo, colourOrder) == 1104, "");

static_assert(sizeof(LoadRequest) == 2084, "LoadRequest is at least 2084 bytes");
static_assert(offsetof(LoadRequest, fileName) == 0, "");
static_assert(offsetof(LoadRequest, bitmap) == 4, "");
static_assert(offsetof(LoadRequest, rowCallback) == 12, "");
static_assert(offsetof(LoadRequest, callbackUserData) == 16, "");
static_assert(offsetof(LoadRequest, callbackContext) == 56, "");
static_assert(offsetof(LoadRequest, decodeFromMemory) == 2080, "");

static_assert(sizeof(SaveRequest) == 872, "SaveRequest is at least 872 bytes");
static_assert(offsetof(SaveRequest, bitsPerPixel) == 8, "");
static_assert(offsetof(SaveRequest, formatCode) == 12, "");
static_assert(offsetof(SaveRequest, flags) == 16, "");
static_assert(offsetof(SaveRequest, conversionParamA) == 20, "");
static_assert(offsetof(SaveRequest, conversionParamB) == 24, "");
static_assert(offsetof(SaveRequest, prepareConversion) == 860, "");
static_assert(offsetof(SaveRequest, releaseConversion) == 864, "");
static_assert(offsetof(SaveRequest, supplyRow) == 868, "");
