#include "render/PngFile.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Norvik::veloris {

namespace {

// Far above any page at 150 dpi (A0 is about 35 million pixels); keeps a
// damaged header from asking for gigabytes.
constexpr std::size_t kMaxPixels = std::size_t{200} * 1000 * 1000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reading uses the simplified libpng API, which reports errors through
// return values, so no longjmp crosses C++ frames there.
struct PngImage {
    png_image image{};
    PngImage() {
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

bool hasPngSignature(std::FILE* f) {
    std::array<unsigned char, 8> head{};
    const bool ok = std::fread(head.data(), 1, head.size(), f) == head.size() &&
                    png_sig_cmp(head.data(), 0, head.size()) == 0;
    std::rewind(f);
    return ok;
}

// The page picture is read once, right after it was written, and then
// deleted: stored (uncompressed) deflate blocks without row filters make it
// as large as the raw pixels but cost a fraction of any compression's time.
// libpng reports errors by longjmp, so this frame holds nothing with a
// destructor.
bool writeRgbRows(std::FILE* file, png_uint_32 width, png_uint_32 height, const std::uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_NO_COMPRESSION);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, rgb + std::size_t{y} * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const std::string& path, const PageImage& picture) {
    if (!picture.isValid()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FilePtr file(fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        return false;
    }
    const bool written = writeRgbRows(file.get(), static_cast<png_uint_32>(picture.width),
                                      static_cast<png_uint_32>(picture.height), picture.rgb.data());
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed;
}

PageImage loadPictureByContent(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file || !hasPngSignature(file.get())) return {};

    PngImage png;
    if (png_image_begin_read_from_stdio(&png.image, file.get()) == 0) return {};
    const std::size_t pixels = std::size_t{png.image.width} * png.image.height;
    if (png.image.width == 0 || png.image.height == 0 || pixels > kMaxPixels) return {};

    png.image.format = PNG_FORMAT_RGB;
    PageImage picture;
    picture.width = static_cast<int>(png.image.width);
    picture.height = static_cast<int>(png.image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(png.image));
    const png_color white{255, 255, 255};
    if (png_image_finish_read(&png.image, &white, picture.rgb.data(), 0, nullptr) == 0) return {};
    if (!picture.isValid()) return {};
    return picture;
}

}  // namespace Norvik::veloris
