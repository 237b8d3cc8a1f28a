// PNG through libpng. Decoding and standard encoding use the simplified API,
// which keeps libpng's longjmp error handling inside libpng; the stored form
// needs the classic API for its compression settings.
#include "infra/PngCodec.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Norvik {

namespace {

// Owns the libpng state behind a png_image.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Stored deflate blocks without row filters make the file as large as the
// raw pixels but cost a fraction of any compression's time. libpng reports
// errors by longjmp, so this frame holds nothing with a destructor.
bool writeStoredRows(std::FILE* file, png_uint_32 width, png_uint_32 height, const std::uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_NO_COMPRESSION);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, rgb + std::size_t{y} * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace {

// Finishes a read begun by png_image_begin_read_*: size checked, pixels as
// RGB over white.
std::optional<RgbPixels> finishRead(PngImage& png) {
    if (!acceptablePictureSize(png.image.width, png.image.height)) return std::nullopt;
    png.image.format = PNG_FORMAT_RGB;
    RgbPixels picture;
    picture.width = static_cast<int>(png.image.width);
    picture.height = static_cast<int>(png.image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(png.image));
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&png.image, &white, picture.rgb.data(), 0, nullptr)) return std::nullopt;
    if (!picture.valid()) return std::nullopt;
    return picture;
}

}  // namespace

namespace {

// False when a chunk announces more bytes than the data holds behind its
// header. libpng allocates (and clears) a chunk's announced length before it
// reads the chunk, so one damaged length field in a small file would cost
// gigabytes and seconds before the read fails. What libpng itself rejects
// (bad CRC, missing IEND) is left to it.
bool chunksFitTheData(std::span<const std::uint8_t> bytes) {
    std::size_t p = 8;  // behind the signature
    while (bytes.size() - p >= 12) {
        const std::uint8_t* chunk = bytes.data() + p;
        const std::size_t length = (std::size_t{chunk[0]} << 24) | (std::size_t{chunk[1]} << 16) |
                                   (std::size_t{chunk[2]} << 8) | std::size_t{chunk[3]};
        if (length > bytes.size() - p - 12) return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
        p += 12 + length;
    }
    return true;
}

}  // namespace

std::optional<RgbPixels> decodePngRgb(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    if (!chunksFitTheData(bytes)) return std::nullopt;
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return std::nullopt;
    return finishRead(png);
}

std::optional<RgbPixels> readPngRgbFile(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rbe"));
    if (!file) return std::nullopt;
    std::uint8_t head[8] = {};
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head || png_sig_cmp(head, 0, sizeof head) != 0)
        return std::nullopt;
    std::rewind(file.get());
    PngImage png;
    if (!png_image_begin_read_from_stdio(&png.image, file.get())) return std::nullopt;
    return finishRead(png);
}

std::vector<std::uint8_t> encodePngRgb(RgbView picture, PngCompression compression) {
    if (!picture.valid()) return {};
    if (compression == PngCompression::stored) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* memory = ::open_memstream(&buffer, &size);
        if (memory == nullptr) return {};
        const bool written = writeStoredRows(memory, static_cast<png_uint_32>(picture.width),
                                             static_cast<png_uint_32>(picture.height), picture.rgb.data());
        const bool closed = std::fclose(memory) == 0;
        std::vector<std::uint8_t> out;
        if (written && closed) out.assign(buffer, buffer + size);
        std::free(buffer);
        return out;
    }
    PngImage png;
    png.image.width = static_cast<png_uint_32>(picture.width);
    png.image.height = static_cast<png_uint_32>(picture.height);
    png.image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    const png_int_32 stride = static_cast<png_int_32>(picture.width * 3);
    if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, picture.rgb.data(), stride, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, picture.rgb.data(), stride, nullptr)) return {};
    out.resize(size);
    return out;
}

bool writePngRgbFile(const std::string& path, RgbView picture, PngCompression compression) {
    if (!picture.valid()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FilePtr file(::fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        return false;
    }
    bool written = false;
    if (compression == PngCompression::stored) {
        written = writeStoredRows(file.get(), static_cast<png_uint_32>(picture.width),
                                  static_cast<png_uint_32>(picture.height), picture.rgb.data());
    } else {
        const std::vector<std::uint8_t> bytes = encodePngRgb(picture, compression);
        written = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    }
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed;
}

}  // namespace Norvik
