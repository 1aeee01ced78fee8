/*
 * Writes one metafile entry of a clipboard file to an output file, either as the metafile's own
 * bytes or drawn as SVG, PNG or BMP. The payload is read and parsed first, then the form asked for
 * is checked against the metafile's kind and the build, then any drawing is done in memory. The
 * output is begun last, so an entry that fails an earlier step is reported under its name and
 * leaves the output untouched.
 */
#include "clp/MetafileOutput.h"

#include <cstdio>

#include "clp/BmpFiles.h"
#include "clp/MetafileDrawing.h"
#include "clp/Metafiles.h"
#include "clp/PngFiles.h"
#include "clp/Report.h"

namespace clp {
namespace {

bool writeBytes(std::FILE* out, const void* bytes, size_t size, std::string* problem) {
    // With items of one byte the result counts bytes, so a short write is seen as a failure; a
    // size of 0 succeeds.
    if (std::fwrite(bytes, 1, size, out) == size) return true;
    *problem = systemProblem();
    return false;
}

// The form asked for, or why this entry has none of it.
std::string formProblem(const MetafileEntry& metafile, PictureFormat format) {
    const char* own = metafileExtension(metafile.kind);
    if (format == PictureFormat::Svg && !metafileSvgIsWritten())
        return "this build of clp draws no SVG; write it as ." + std::string(own) + ", .png or .bmp";
    // The stored bytes are written without conversion, so Wmf asked of an Enhanced entry is
    // refused here, as is Emf of a Windows one.
    const bool otherKind = (format == PictureFormat::Wmf && metafile.kind != MetafileKind::Windows) ||
                           (format == PictureFormat::Emf && metafile.kind != MetafileKind::Enhanced);
    if (otherKind) return std::string("it is ") + (metafile.kind == MetafileKind::Enhanced ? "an enhanced" : "a Windows") +
                          " metafile; write it as ." + own + ", .svg, .png or .bmp";
    return "";
}

}  // namespace

bool isMetafileEntry(const DirectoryEntry& entry) { return metafileKindOf(entry.formatId) != MetafileKind::None; }

bool writeMetafileEntry(const ClipboardFile& file, const DirectoryEntry& entry, const std::string& shown,
                        const std::string& output, const OutputRules& rules, PictureFormat format) {
    const std::string named = shown + " (entry " + std::to_string(entry.index) + ", " + formatName(entry) + ")";
    std::vector<uint8_t> payload;
    MetafileEntry metafile;
    std::string problem;
    // Parsing runs only once the payload was read, so the problem reported is that of the step
    // that failed.
    if (!readPayload(file, entry, &payload, &problem) ||
        !readMetafileEntry(payload.data(), payload.size(), entry.formatId, file.kind != FileKind::Windows3, &metafile,
                           &problem)) {
        reportProblem(named, "skipped: " + problem);
        return false;
    }
    // Assigning an empty vector, unlike clear(), gives up the buffer before a raster is allocated.
    payload = std::vector<uint8_t>();
    problem = formProblem(metafile, format);
    if (!problem.empty()) {
        reportProblem(named, "cannot be written as ." + std::string(pictureFormatName(format)) + ": " + problem);
        return false;
    }
    Raster raster;
    std::string svg;
    // Wmf and Emf need no drawing and count as drawn.
    const bool drawn = format == PictureFormat::Png || format == PictureFormat::Bmp
                           ? drawMetafilePicture(metafile, &raster, &problem)
                       : format == PictureFormat::Svg ? drawMetafileSvg(metafile, &svg, &problem)
                                                      : true;
    if (!drawn) {
        reportProblem(named, "cannot be drawn: " + problem);
        return false;
    }
    return writeOutputFile(output, rules, [&](std::FILE* out, std::string* failure) {
        switch (format) {
            case PictureFormat::Png: return writePng(out, raster, failure);
            case PictureFormat::Bmp: return writeBmp(out, raster, failure);
            case PictureFormat::Svg: return writeBytes(out, svg.data(), svg.size(), failure);
            // Wmf and Emf come here, their kind already matched by formProblem.
            default: return writeBytes(out, metafile.file.data(), metafile.file.size(), failure);
        }
    });
}

}  // namespace clp
