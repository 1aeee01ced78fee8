/*
 * Turns picture files held in memory into rasters, and rasters into picture files, through the
 * Windows Imaging Component. Decoding goes from decodeWithWic to decodeFrame, which keeps a
 * palette picture as indexes, converts anything else to 24-bit colour, and lays a GIF's first
 * frame on its logical screen. Encoding goes from encodeWithWic through writeFrame to streamBytes,
 * and writeWithWic passes the result to a C stream. Pixels cross to and from WIC in bands of rows.
 * Most functions chain their calls on one HRESULT, so that a failed step skips those after it and
 * is turned into text once.
 */
#include "clp/WicPictures.h"

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <utility>

#include "clp/Files.h"
#include "clp/Report.h"
#include "hostside/ComHandles.h"

namespace clp {
namespace {

// Rows handed to or taken from WIC at a time, so that no second copy of a large picture
// is held: up to 256 rows, within 4 MiB, and at least one row however wide.
constexpr uint32_t kBandRows = 256;
constexpr uint32_t kBandBytes = 4u << 20;

// A stride of 4000 bytes would let 1048 rows fit and is held to 256; one of 40000 gives 104 rows.
// A row wider than the whole budget gives 0, raised to 1 so that the loops over bands still
// advance.
uint32_t bandRows(uint32_t stride) {
    const uint32_t fit = stride > 0 ? kBandBytes / stride : kBandRows;
    return fit < 1 ? 1 : fit < kBandRows ? fit : kBandRows;
}

// `step` is a noun that reads well between "WIC" and "failed". The buffer holds the ten characters
// of the code and its NUL; the cast makes the negative HRESULT print as eight hexadecimal digits.
std::string wicProblem(const char* step, HRESULT result) {
    if (result == E_OUTOFMEMORY) return std::string("WIC ") + step + " failed: " + outOfMemoryText();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string("WIC ") + step + " failed (HRESULT " + code + ")";
}

// There is no default case, so a compiler can warn when a new container is left out; until it is
// added, it would be treated as WebP. containerName has the same shape and has to be extended
// along with it.
const GUID& containerFormat(WicContainer container) {
    switch (container) {
    case WicContainer::Png: return GUID_ContainerFormatPng;
    case WicContainer::Bmp: return GUID_ContainerFormatBmp;
    case WicContainer::Jpeg: return GUID_ContainerFormatJpeg;
    case WicContainer::Gif: return GUID_ContainerFormatGif;
    case WicContainer::Tiff: return GUID_ContainerFormatTiff;
    case WicContainer::Webp: break;
    }
    return GUID_ContainerFormatWebp;
}

const char* containerName(WicContainer container) {
    switch (container) {
    case WicContainer::Png: return "PNG";
    case WicContainer::Bmp: return "BMP";
    case WicContainer::Jpeg: return "JPEG";
    case WicContainer::Gif: return "GIF";
    case WicContainer::Tiff: return "TIFF";
    case WicContainer::Webp: break;
    }
    return "WebP";
}

// CoCreateInstance needs COM started on the calling thread, so both callers make their ComSession
// first.
bool makeFactory(Held<IWICImagingFactory>* factory, std::string* problem) {
    const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, reinterpret_cast<void**>(factory->out()));
    if (FAILED(result)) *problem = wicProblem("start", result);
    return SUCCEEDED(result);
}

// Returns 0 for a format without a palette, which sends decodeFrame to readColours. Grey formats
// are among these, 8-bit grey included.
int32_t indexBitsOf(const WICPixelFormatGUID& format) {
    if (format == GUID_WICPixelFormat1bppIndexed) return 1;
    if (format == GUID_WICPixelFormat2bppIndexed) return 2;
    if (format == GUID_WICPixelFormat4bppIndexed) return 4;
    if (format == GUID_WICPixelFormat8bppIndexed) return 8;
    return 0;
}

// The frame's palette into the raster's 256 entries, each laid over white.
bool readPalette(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Raster* raster, std::string* problem) {
    Held<IWICPalette> palette;
    HRESULT result = factory->CreatePalette(palette.out());
    if (SUCCEEDED(result)) result = frame->CopyPalette(palette.pointer);
    WICColor colours[256] = {};
    UINT count = 0;
    // `count` can be below 256. The loop stops there and leaves the remaining palette entries as
    // they were.
    if (SUCCEEDED(result)) result = palette->GetColors(256, colours, &count);
    if (FAILED(result)) {
        *problem = wicProblem("palette reading", result);
        return false;
    }
    for (UINT i = 0; i < count; ++i) {
        // A WICColor is alpha, red, green, blue from the top byte down: 0x80FF0000 is red 255 with
        // alpha 128. The alpha is used up here, as the raster's palette has three bytes an entry.
        const uint32_t alpha = colours[i] >> 24;
        raster->palette[3 * i] = overWhite((colours[i] >> 16) & 0xFF, alpha);
        raster->palette[3 * i + 1] = overWhite((colours[i] >> 8) & 0xFF, alpha);
        raster->palette[3 * i + 2] = overWhite(colours[i] & 0xFF, alpha);
    }
    return true;
}

// Packed indexes of `bits` each, high bits first, one byte a pixel in the raster.
bool readIndexes(IWICBitmapFrameDecode* frame, int32_t bits, Raster* raster, std::string* problem) {
    const uint32_t width = uint32_t(raster->width);
    const uint32_t stride = uint32_t(bitmapRowBytes(uint32_t(bits), width));
    const uint32_t bandHeight = bandRows(stride);
    std::vector<uint8_t> band(size_t(stride) * bandHeight);
    for (uint32_t top = 0; top < uint32_t(raster->height); top += bandHeight) {
        // The last band is usually shorter: 600 rows in bands of 256 leave 88 for the third.
        const uint32_t rows = std::min(bandHeight, uint32_t(raster->height) - top);
        const WICRect area = {0, INT(top), INT(width), INT(rows)};
        const HRESULT result = frame->CopyPixels(&area, stride, stride * rows, band.data());
        if (FAILED(result)) {
            *problem = wicProblem("decoding", result);
            return false;
        }
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* in = &band[size_t(y) * stride];
            uint8_t* out = &raster->pixels[(size_t(top) + y) * width];
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t bit = x * uint32_t(bits);
                // At 4 bits, pixel 0 is shifted down by 4 and pixel 1 by 0, both from byte 0. At 1
                // bit, pixel 10 lies in byte 1 and is shifted down by 5. The mask drops the
                // neighbours that remain above it.
                out[x] = uint8_t((in[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
            }
        }
    }
    return true;
}

// Any other pixel format through WIC's converter to blue, green, red, alpha, laid over white.
bool readColours(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Raster* raster, std::string* problem) {
    Held<IWICFormatConverter> converter;
    HRESULT result = factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(result))
        result = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
    const uint32_t width = uint32_t(raster->width);
    const uint32_t bandHeight = bandRows(4 * width);
    std::vector<uint8_t> band(size_t(4) * width * bandHeight);
    // A failure while setting up the converter is first noticed here: the loop is skipped and the
    // error is reported at the end. The conversion itself happens band by band, inside CopyPixels.
    for (uint32_t top = 0; SUCCEEDED(result) && top < uint32_t(raster->height); top += bandHeight) {
        const uint32_t rows = std::min(bandHeight, uint32_t(raster->height) - top);
        const WICRect area = {0, INT(top), INT(width), INT(rows)};
        result = converter->CopyPixels(&area, 4 * width, 4 * width * rows, band.data());
        uint8_t* out = &raster->pixels[size_t(top) * width * 3];
        // The result is tested again so that a band whose copy failed is not unpacked into the
        // raster.
        for (size_t i = 0; SUCCEEDED(result) && i < size_t(width) * rows; ++i) {
            const uint8_t* bgra = &band[4 * i];
            // WIC gives blue first and the raster wants red first, hence the crossed indexes 2, 1,
            // 0.
            out[3 * i] = overWhite(bgra[2], bgra[3]);
            out[3 * i + 1] = overWhite(bgra[1], bgra[3]);
            out[3 * i + 2] = overWhite(bgra[0], bgra[3]);
        }
    }
    if (FAILED(result)) *problem = wicProblem("decoding", result);
    return SUCCEEDED(result);
}

// A 16-bit number of the GIF metadata ("/logscrdesc/Width"), or `otherwise` where the
// reader has none.
uint32_t gifNumber(IWICMetadataQueryReader* reader, const wchar_t* name, uint32_t otherwise) {
    PROPVARIANT value;
    PropVariantInit(&value);
    const HRESULT result = reader->GetMetadataByName(name, &value);
    // The type is checked before the union is read, because metadata of another type would make
    // uiVal meaningless. The number is taken out before the variant is cleared.
    const uint32_t number = SUCCEEDED(result) && value.vt == VT_UI2 ? value.uiVal : otherwise;
    PropVariantClear(&value);
    return number;
}

// Where a GIF's first frame lies on its logical screen: WIC decodes the frame alone.
struct ScreenPlace {
    // The width and height are those of the screen, not of the frame; left and top are the frame's
    // offset on it. What is read from the file has 16 bits, so adding a pixel position to an
    // offset cannot overflow.
    uint32_t width;
    uint32_t height;
    uint32_t left;
    uint32_t top;
};

ScreenPlace gifScreenPlace(IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame, uint32_t frameWidth,
                           uint32_t frameHeight) {
    // Starts as a screen that the frame covers exactly, so missing metadata leaves a place that
    // placeOnScreen has nothing to do for.
    ScreenPlace place = {frameWidth, frameHeight, 0, 0};
    Held<IWICMetadataQueryReader> screen;
    // The logical screen is described in the metadata of the whole file, the frame's offset in the
    // frame's own, hence two readers.
    if (SUCCEEDED(decoder->GetMetadataQueryReader(screen.out()))) {
        place.width = gifNumber(screen.pointer, L"/logscrdesc/Width", frameWidth);
        place.height = gifNumber(screen.pointer, L"/logscrdesc/Height", frameHeight);
    }
    Held<IWICMetadataQueryReader> image;
    if (SUCCEEDED(frame->GetMetadataQueryReader(image.out()))) {
        place.left = gifNumber(image.pointer, L"/imgdesc/Left", 0);
        place.top = gifNumber(image.pointer, L"/imgdesc/Top", 0);
    }
    // A screen without area cannot hold the frame, so the frame's own size is used, and the offset
    // is dropped with it.
    if (place.width == 0 || place.height == 0) place = {frameWidth, frameHeight, 0, 0};
    return place;
}

// The frame on a white screen, as the Linux reader lays a GIF's first frame out; the parts
// of the frame beyond the screen are cut off.
bool placeOnScreen(const ScreenPlace& place, Raster* raster, std::string* problem) {
    // A frame that fills its screen stays as it was decoded, with its palette. Any other comes out
    // as 24-bit colour, since the white around it may not be in the palette.
    if (place.left == 0 && place.top == 0 && place.width == uint32_t(raster->width) &&
        place.height == uint32_t(raster->height))
        return true;
    // decodeFrame has checked only the frame; the screen can be far larger and takes three bytes a
    // pixel.
    if (!rasterSizeIsAllowed(place.width, place.height, 3)) {
        *problem = rasterLimitText(place.width, place.height, 3);
        return false;
    }
    Raster screen;
    shapeRaster(screen, int32_t(place.width), int32_t(place.height), 0);
    std::fill(screen.pixels.begin(), screen.pixels.end(), uint8_t(255));
    // On a screen 100 wide, a frame 20 wide at left 90 gives its columns 0 to 9 and loses the
    // other ten.
    for (uint32_t y = 0; y < uint32_t(raster->height) && place.top + y < place.height; ++y) {
        for (uint32_t x = 0; x < uint32_t(raster->width) && place.left + x < place.width; ++x) {
            const size_t from = size_t(y) * uint32_t(raster->width) + x;
            // Palette entries and colour pixels were both laid over white when they were read, so
            // the three bytes can be copied as they are.
            const uint8_t* colour = isIndexed(*raster) ? &raster->palette[3 * size_t(raster->pixels[from])]
                                                       : &raster->pixels[3 * from];
            std::copy(colour, colour + 3, &screen.pixels[3 * ((size_t(place.top) + y) * place.width + place.left + x)]);
        }
    }
    *raster = std::move(screen);
    return true;
}

bool decodeFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, WicContainer container, Raster* raster,
                 std::string* problem) {
    Held<IWICBitmapFrameDecode> frame;
    UINT width = 0;
    UINT height = 0;
    WICPixelFormatGUID format = {};
    HRESULT result = decoder->GetFrame(0, frame.out());
    if (SUCCEEDED(result)) result = frame->GetSize(&width, &height);
    if (SUCCEEDED(result)) result = frame->GetPixelFormat(&format);
    if (FAILED(result)) {
        *problem = wicProblem("decoding", result);
        return false;
    }
    const int32_t bits = indexBitsOf(format);
    // Indexes are held one byte a pixel however tightly the file packs them, so the limit is
    // counted on 1 or 3 bytes.
    const uint32_t pixelBytes = bits != 0 ? 1 : 3;
    if (width == 0 || height == 0) {
        *problem = "the picture has no pixels";
        return false;
    }
    if (!rasterSizeIsAllowed(width, height, pixelBytes)) {
        *problem = "the picture, " + rasterLimitText(width, height, pixelBytes);
        return false;
    }
    // The raster is given 8 index bits even for a 1, 2 or 4-bit frame, because readIndexes spreads
    // every index to a full byte. This has to come before the readers, which take their width and
    // height from the raster.
    shapeRaster(*raster, int32_t(width), int32_t(height), bits != 0 ? 8 : 0);
    const bool read = bits == 0 ? readColours(factory, frame.pointer, raster, problem)
                                : readPalette(factory, frame.pointer, raster, problem) &&
                                      readIndexes(frame.pointer, bits, raster, problem);
    // Only a GIF has a logical screen; for the other containers the frame is the picture.
    if (!read || container != WicContainer::Gif) return read;
    return placeOnScreen(gifScreenPlace(decoder, frame.pointer, width, height), raster, problem);
}

// One band of the raster's rows as the encoder's pixel format lays them out.
void packBand(const Raster& raster, uint32_t top, uint32_t rows, uint32_t stride, std::vector<uint8_t>* band) {
    // The zeros are needed, as the buffer is reused from band to band: indexes are combined into
    // their bytes with OR, and the padding at the end of a row is never written.
    band->assign(size_t(stride) * rows, 0);
    const uint32_t width = uint32_t(raster.width);
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* out = &(*band)[size_t(y) * stride];
        const uint8_t* in = &raster.pixels[(size_t(top) + y) * width * uint32_t(bytesPerPixel(raster))];
        const int32_t bits = raster.indexBits;
        for (uint32_t x = 0; x < width; ++x) {
            if (raster.alpha) {
                // Red and blue change places, as the raster keeps red first and the encoder's
                // formats blue first. The alpha stays straight.
                out[4 * x] = in[4 * x + 2];
                out[4 * x + 1] = in[4 * x + 1];
                out[4 * x + 2] = in[4 * x];
                out[4 * x + 3] = in[4 * x + 3];
                continue;
            }
            if (bits == 0) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
                continue;
            }
            const uint32_t bit = x * uint32_t(bits);
            // The reverse of the unpacking in readIndexes: at 4 bits, the indexes 0xA and 0x3
            // become the byte 0xA3. The mask keeps an index too large for the depth from spilling
            // into its neighbour.
            out[bit / 8] |= uint8_t((in[x] & ((1 << bits) - 1)) << (8 - bits - bit % 8));
        }
    }
}

// Has to agree with the layout packBand writes and with the bits a pixel that writeFrame derives
// its stride from.
const WICPixelFormatGUID& encodedFormat(const Raster& raster) {
    switch (raster.indexBits) {
    case 1: return GUID_WICPixelFormat1bppIndexed;
    case 4: return GUID_WICPixelFormat4bppIndexed;
    case 8: return GUID_WICPixelFormat8bppIndexed;
    default: return raster.alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    }
}

HRESULT setPalette(IWICImagingFactory* factory, IWICBitmapFrameEncode* frame, const Raster& raster) {
    // The table has as many entries as the depth can address: 2, 16 or 256. Each is made opaque,
    // so red 255, green 128, blue 0 becomes 0xFFFF8000.
    std::vector<WICColor> colours(size_t(1) << raster.indexBits);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | uint32_t(raster.palette[3 * i]) << 16 | uint32_t(raster.palette[3 * i + 1]) << 8 |
                     raster.palette[3 * i + 2];
    Held<IWICPalette> palette;
    HRESULT result = factory->CreatePalette(palette.out());
    if (SUCCEEDED(result)) result = palette->InitializeCustom(colours.data(), UINT(colours.size()));
    if (SUCCEEDED(result)) result = frame->SetPalette(palette.pointer);
    return result;
}

// WIC wants these calls in this order: initialize, size, pixel format, palette, pixels, commit.
// The caller must commit the encoder afterwards, or the file stays incomplete.
HRESULT writeFrame(IWICImagingFactory* factory, IWICBitmapEncoder* encoder, const Raster& raster) {
    Held<IWICBitmapFrameEncode> frame;
    Held<IPropertyBag2> properties;
    HRESULT result = encoder->CreateNewFrame(frame.out(), properties.out());
    if (SUCCEEDED(result)) result = frame->Initialize(properties.pointer);
    if (SUCCEEDED(result)) result = frame->SetSize(UINT(raster.width), UINT(raster.height));
    WICPixelFormatGUID format = encodedFormat(raster);
    // The format goes in and out through the same variable, which is why it is a copy and is
    // compared again below.
    if (SUCCEEDED(result)) result = frame->SetPixelFormat(&format);
    // The encoder may answer with another format it would rather write; that is no use here.
    if (SUCCEEDED(result) && format != encodedFormat(raster)) result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(result) && isIndexed(raster)) result = setPalette(factory, frame.pointer, raster);
    const uint32_t bits = isIndexed(raster) ? uint32_t(raster.indexBits) : raster.alpha ? 32 : 24;
    const uint32_t stride = uint32_t(bitmapRowBytes(bits, uint32_t(raster.width)));
    std::vector<uint8_t> band;
    const uint32_t bandHeight = bandRows(stride);
    for (uint32_t top = 0; SUCCEEDED(result) && top < uint32_t(raster.height); top += bandHeight) {
        const uint32_t rows = std::min(bandHeight, uint32_t(raster.height) - top);
        packBand(raster, top, rows, stride, &band);
        // WritePixels goes on where the previous call stopped and takes no position, so the bands
        // have to come from top to bottom without gaps.
        result = frame->WritePixels(rows, stride, UINT(band.size()), band.data());
    }
    if (SUCCEEDED(result)) result = frame->Commit();
    return result;
}

// The bytes a memory stream holds.
HRESULT streamBytes(IStream* stream, std::vector<uint8_t>* bytes) {
    STATSTG facts = {};
    // Asking for no name spares a string that would have to be freed here.
    HRESULT result = stream->Stat(&facts, STATFLAG_NONAME);
    const LARGE_INTEGER start = {};
    // The encoder leaves the stream's position wherever it last wrote, so reading has to start
    // with a rewind.
    if (SUCCEEDED(result)) result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(result)) bytes->resize(size_t(facts.cbSize.QuadPart));
    ULONG read = 0;
    if (SUCCEEDED(result) && !bytes->empty()) result = stream->Read(bytes->data(), ULONG(bytes->size()), &read);
    // A read may succeed and still give fewer bytes; a cut-off picture counts as a failure.
    if (SUCCEEDED(result) && read != bytes->size()) result = E_FAIL;
    return result;
}

}  // namespace

bool decodeWithWic(const std::vector<uint8_t>& file, WicContainer container, Raster* raster, std::string* problem) {
    // Declared first and so destroyed last: COM has to stay up until the interface pointers below
    // are gone. The same order holds in encodeWithWic.
    ComSession com;
    Held<IWICImagingFactory> factory;
    if (!makeFactory(&factory, problem)) return false;
    Held<IWICStream> stream;
    Held<IWICBitmapDecoder> decoder;
    HRESULT result = factory->CreateStream(stream.out());
    // The stream reads the caller's bytes in place, without a copy, so `file` has to live as long
    // as the stream does. The const_cast only satisfies the signature.
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), DWORD(file.size()));
    if (SUCCEEDED(result))
        result = factory->CreateDecoder(containerFormat(container), nullptr, decoder.out());
    // Windows has a WebP decoder only with the codec installed, Wine none.
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) {
        *problem = std::string("this system's WIC has no ") + containerName(container) + " decoder";
        return false;
    }
    // With metadata cached on demand, the decoder goes back to the stream later, for instance for
    // the GIF numbers, so the stream must stay alive through decodeFrame.
    if (SUCCEEDED(result)) result = decoder->Initialize(stream.pointer, WICDecodeMetadataCacheOnDemand);
    if (FAILED(result)) {
        *problem = wicProblem("reading", result);
        return false;
    }
    return decodeFrame(factory.pointer, decoder.pointer, container, raster, problem);
}

bool encodeWithWic(const Raster& raster, WicContainer container, std::vector<uint8_t>* bytes, std::string* problem) {
    ComSession com;
    Held<IWICImagingFactory> factory;
    if (!makeFactory(&factory, problem)) return false;
    Held<IStream> stream;
    Held<IWICBitmapEncoder> encoder;
    // A null handle and TRUE give a memory block that grows as needed and is freed with the
    // stream.
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
    if (SUCCEEDED(result)) result = factory->CreateEncoder(containerFormat(container), nullptr, encoder.out());
    if (SUCCEEDED(result)) result = encoder->Initialize(stream.pointer, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result)) result = writeFrame(factory.pointer, encoder.pointer, raster);
    // The frame was committed at the end of writeFrame; the encoder comes second, and only then
    // does the stream hold the whole file for streamBytes.
    if (SUCCEEDED(result)) result = encoder->Commit();
    if (SUCCEEDED(result)) result = streamBytes(stream.pointer, bytes);
    if (FAILED(result)) *problem = wicProblem("encoding", result);
    return SUCCEEDED(result);
}

bool writeWithWic(std::FILE* file, const Raster& raster, WicContainer container, std::string* problem) {
    std::vector<uint8_t> bytes;
    // The picture is encoded completely in memory first, so a failed encoding writes nothing to
    // the file.
    if (!encodeWithWic(raster, container, &bytes, problem)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
    *problem = systemProblem();
    return false;
}

}  // namespace clp
