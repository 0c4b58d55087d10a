/*
 * Compares a drawn RGB image byte for byte with the PNG stored under its name. An update replaces
 * that PNG first, then still reads it back and compares. A failed ASSERT returns early, so the got
 * and diff images are written only when the sizes agree and pixels differ.
 */
#include "golden.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

namespace {

bool WritePng(const std::string& path, const std::vector<u8>& rgb, u32 width, u32 height) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION, img.width = width, img.height = height, img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

} // namespace

void ExpectGolden(const std::string& goldenDir, const std::string& outDir, const std::string& name,
                  const std::vector<u8>& got, u32 width, u32 height) {
    ASSERT_EQ(got.size(), size_t(width) * height * 3);
    const std::string path = goldenDir + "/" + name + ".png";
    if (std::getenv("TORVIK_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WritePng(path, got, width, height));
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << path;
    // Goes between the two read calls: begin fills in the file's own format, and this asks for RGB
    // instead, which PNG_IMAGE_SIZE then counts as 3 bytes a pixel.
    img.format = PNG_FORMAT_RGB;
    std::vector<u8> want(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, want.data(), 0, nullptr));
    // Equal sizes make want as long as got, which the loop below needs to index both.
    ASSERT_EQ(img.width, width);
    ASSERT_EQ(img.height, height);
    if (want == got) return;
    std::vector<u8> diff(got.size());
    for (size_t i = 0; i < got.size(); i += 3) {
        const bool same = std::memcmp(&got[i], &want[i], 3) == 0;
        std::memset(&diff[i], same ? 0 : 255, 3);
    }
    WritePng(outDir + "/" + name + ".got.png", got, width, height);
    WritePng(outDir + "/" + name + ".diff.png", diff, width, height);
    ADD_FAILURE() << name << " differs from its golden; see " << outDir;
}
