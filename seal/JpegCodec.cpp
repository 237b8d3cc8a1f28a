// JPEG through libjpeg(-turbo). libjpeg reports errors by calling
// error_exit, which must not return; we leave with longjmp back into the
// function that called setjmp. Per [csetjmp.syn] no object with a non-trivial
// destructor may live between setjmp and the libjpeg call that fails, so the
// owners are all declared before setjmp.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <memory>

#include "infra/LogStream.h"
#include "seal/ImageCodec.h"

namespace Norvik::veloris {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;  // first member: libjpeg sees a jpeg_error_mgr*
    std::jmp_buf jump;
};

[[noreturn]] void leaveOnError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    logDebug("LibVelorisPdf: libjpeg: ", static_cast<const char*>(message));
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Warnings (such as a truncated file, which libjpeg fills with grey) go to
// the debug log instead of stderr.
void logWarning(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    logDebug("LibVelorisPdf: libjpeg: ", static_cast<const char*>(message));
}

void installErrors(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnError;
    errors.manager.output_message = logWarning;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    volatile bool created = false;  // volatile: set between setjmp and a possible longjmp
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

struct Compressor {
    jpeg_compress_struct info{};
    volatile bool created = false;  // volatile: set between setjmp and a possible longjmp
    unsigned char* buffer = nullptr;  // malloc'ed by jpeg_mem_dest
    unsigned long size = 0;
    ~Compressor() {
        if (created) jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Reads the scan lines into bitmap; returns false through the jump.
bool readScanLines(Decompressor& d, JpegErrors& errors, RgbBitmap& bitmap, std::vector<std::uint8_t>& row) {
    if (setjmp(errors.jump)) return false;
    jpeg_start_decompress(&d.info);
    const int components = d.info.output_components;
    if (static_cast<int>(d.info.output_width) != bitmap.width ||
        static_cast<int>(d.info.output_height) != bitmap.height || (components != 3 && components != 4))
        return false;
    row.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(components));
    // Adobe writes CMYK inverted; others (rare) do not.
    const bool inverted = d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        const int y = static_cast<int>(d.info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) return false;
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t* p = &row[static_cast<std::size_t>(x) * components];
            if (components == 3) {
                bitmap.at(x, y) = packRgb(p[0], p[1], p[2]);
            } else {
                int c = p[0], m = p[1], ye = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    ye = 255 - ye;
                    k = 255 - k;
                }
                bitmap.at(x, y) = packRgb(clampByte(c * k / 255), clampByte(m * k / 255), clampByte(ye * k / 255));
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

std::optional<RgbBitmap> decodeJpeg(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    JpegErrors errors;
    Decompressor d;
    RgbBitmap bitmap;
    std::vector<std::uint8_t> row;
    installErrors(errors);
    d.info.err = &errors.manager;
    if (setjmp(errors.jump)) return std::nullopt;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    if (!acceptablePictureSize(d.info.image_width, d.info.image_height)) return std::nullopt;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    bitmap = RgbBitmap(static_cast<int>(d.info.image_width), static_cast<int>(d.info.image_height));
    if (!readScanLines(d, errors, bitmap, row)) return std::nullopt;
    return bitmap;
}

namespace {

bool writeScanLines(Compressor& c, JpegErrors& errors, const RgbBitmap& bitmap, int quality,
                    std::vector<std::uint8_t>& row) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_compress(&c.info);
    c.created = true;
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(bitmap.width);
    c.info.image_height = static_cast<JDIMENSION>(bitmap.height);
    c.info.input_components = 3;
    c.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint32_t p = bitmap.at(x, y);
            row[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(p >> 16);
            row[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(p >> 8);
            row[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(p);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c.info, rows, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(const RgbBitmap& bitmap, int quality) {
    if (bitmap.empty()) return {};
    JpegErrors errors;
    Compressor c;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.width) * 3);
    installErrors(errors);
    c.info.err = &errors.manager;
    if (!writeScanLines(c, errors, bitmap, quality, row)) return {};
    return std::vector<std::uint8_t>(c.buffer, c.buffer + c.size);
}

}  // namespace Norvik::veloris
