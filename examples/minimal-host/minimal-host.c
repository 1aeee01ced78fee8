/* A minimal host of the clipboard filter: loads the filter by name, has it describe a
 * file, makes a kernel bitmap of that size and depth, loads the file's first image into
 * it, and writes a 24-bit image as a PPM.
 *
 *   minimal-host FILE.clp [OUT.ppm]
 */
#include <stdio.h>
#include <string.h>

#include <clpfilter/Filter.h>
#include <clpfilter/Kernel.h>
#include <clpfilter/ResultCodes.h>

#if defined(_WIN32)
#define FILTER_NAME "clpfilter.dll"
static void* openFilter(void) { return (void*)LoadLibraryA(FILTER_NAME); }
static void* findExport(void* filter, const char* name) {
    FARPROC address = GetProcAddress((HMODULE)filter, name);
    void* pointer;
    memcpy(&pointer, &address, sizeof pointer);
    return pointer;
}
#else
#include <dlfcn.h>
#define FILTER_NAME "libclpfilter.so"
static void* openFilter(void) { return dlopen(FILTER_NAME, RTLD_NOW | RTLD_LOCAL); }
static void* findExport(void* filter, const char* name) { return dlsym(filter, name); }
#endif

/* The rows of the first image, kept for the PPM; the load stops after its last row. */
typedef struct Rows {
    FILE* out;
    int32_t height;
    int32_t delivered;
} Rows;

enum { FIRST_IMAGE_DONE = 2 };

static int32_t HOSTAPI takeRow(uint32_t context, BitmapDescriptor* bitmap, uint8_t* row,
                               uint32_t flags, int32_t rowIndex, int32_t rowCount,
                               uint32_t userData) {
    Rows* rows = (Rows*)(uintptr_t)context;
    (void)flags;
    (void)rowIndex;
    (void)rowCount;
    (void)userData;
    if (rows->out != NULL && bitmap->bitsPerPixel == 24) {
        /* Rows come bottom up, blue first: a PPM wants them top down, red first, so each
         * row is written at its place from the end of the file. */
        int32_t x;
        long place = 19L + (long)(rows->height - 1 - rowIndex) * bitmap->width * 3;
        fseek(rows->out, place, SEEK_SET);
        for (x = 0; x < bitmap->width; ++x) {
            uint8_t rgb[3] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            fwrite(rgb, 1, 3, rows->out);
        }
    }
    rows->delivered += 1;
    return rows->delivered == rows->height ? FIRST_IMAGE_DONE : RC_OK;
}

/* The filter hands a compressed DIB entry to the host's own decoder; this host has none. */
static int32_t HOSTAPI noDecoder(const void* file, BitmapDescriptor* record, uint32_t recordSize,
                                 int32_t firstImage, int32_t imageCount, uint32_t fileSize,
                                 void* reserved1, void* reserved2) {
    (void)file;
    (void)record;
    (void)recordSize;
    (void)firstImage;
    (void)imageCount;
    (void)fileSize;
    (void)reserved1;
    (void)reserved2;
    return RC_BAD_COMPRESSION;
}

static int32_t describe(FltInfoFunction info, const char* path, ImageInfo* image) {
    InfoRequest request;
    int32_t result;
    int32_t handle = hostFileOpen(path, FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    if (handle == INVALID_FILE_HANDLE) return RC_OPEN_FAILED;
    memset(&request, 0, sizeof request);
    memset(image, 0, sizeof *image);
    request.fileHandle = handle;
    request.imageInfo = image;
    result = info(&request);
    hostFileClose(handle);
    return result;
}

static int32_t load(FltLoadFunction loadFile, const char* path, const ImageInfo* image,
                    Rows* rows) {
    BitmapDescriptor bitmap;
    LoadRequest request;
    int32_t result;
    memset(&bitmap, 0, sizeof bitmap);
    result = hostCreateBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, BITMAP_PLANES, image->width,
                              image->height, image->bitsPerPixel, COLOUR_ORDER_BGR, NULL,
                              ROW_ORDER_BOTTOM_UP, BITMAP_RESERVED, BITMAP_RESERVED);
    if (result != RC_OK) return result;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &bitmap;
    request.rowCallback = takeRow;
    request.callbackContext = (uint32_t)(uintptr_t)rows;
    request.decodeFromMemory = noDecoder;
    result = loadFile(&request);
    hostFreeBitmap(&bitmap);
    return result == FIRST_IMAGE_DONE ? RC_OK : result;
}

int main(int argc, char** argv) {
    void* filter;
    FltInfoFunction info;
    FltLoadFunction loadFile;
    ImageInfo image;
    Rows rows = {NULL, 0, 0};
    int32_t result;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: minimal-host FILE.clp [OUT.ppm]\n");
        return 2;
    }
    filter = openFilter();
    if (filter == NULL) {
        fprintf(stderr, "cannot load %s\n", FILTER_NAME);
        return 1;
    }
    info = (FltInfoFunction)findExport(filter, "fltInfo");
    loadFile = (FltLoadFunction)findExport(filter, "fltLoad");
    result = info != NULL && loadFile != NULL ? describe(info, argv[1], &image) : RC_FAILURE;
    if (result == RC_OK) {
        printf("%s: %d x %d, %d bpp\n", argv[1], (int)image.width, (int)image.height,
               (int)image.bitsPerPixel);
        rows.height = image.height;
        if (argc == 3 && image.bitsPerPixel == 24) rows.out = fopen(argv[2], "wb");
        if (rows.out != NULL) fprintf(rows.out, "P6\n%5d %5d\n255\n", (int)image.width, (int)image.height);
        result = load(loadFile, argv[1], &image, &rows);
        if (rows.out != NULL && fclose(rows.out) != 0) result = RC_WRITE_FAILED;
    }
    if (result == RC_OK) printf("%s: %d rows loaded\n", argv[1], (int)rows.delivered);
    else fprintf(stderr, "%s: cannot load (result %d)\n", argv[1], (int)result);
    return result == RC_OK ? 0 : 1;
}
