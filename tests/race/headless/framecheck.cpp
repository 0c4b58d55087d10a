// Checks a race frame's picture: each viewport shows sky in its top rows and
// road at its bottom centre.
//
//   frame_check FIELD.png VIEWPORTS
//     VIEWPORTS 1 (the whole screen), 2 (top and bottom halves), 3 or 4 (the
//     quarters, the first three or all four). Sky: a light pixel (mean 150
//     or more), coloured (channels at least 20 apart) or lifted to near
//     white by bloom (every channel 235 or more); road: a dark grey one
//     (channels within 16, mean below 128). Rows next to a viewport's edge
//     are left out (the copy's vertical filter blends them with the
//     neighbour). At least a quarter of the top rows must be sky and half
//     of the bottom-centre patch road: the heads-up display (the track map,
//     places, the drivers' portraits) may lie over the rest.
//
// Prints each viewport's figures; exit 1 naming the viewport that failed.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Rect {
    int x, y, w, h;
};

bool Sky(const unsigned char* p) {
    const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return (hi - lo >= 20 || lo >= 235) && (p[0] + p[1] + p[2]) >= 3 * 150;
}

bool Road(const unsigned char* p) {
    const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return hi - lo <= 16 && (p[0] + p[1] + p[2]) < 3 * 128;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc == 3 ? std::atoi(argv[2]) : 0;
    if (n < 1 || n > 4) {
        std::fprintf(stderr, "usage: frame_check FIELD.png VIEWPORTS(1-4)\n");
        return 1;
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, argv[1])) {
        std::fprintf(stderr, "frame_check: cannot read %s\n", argv[1]);
        return 1;
    }
    img.format = PNG_FORMAT_RGB;
    if (img.width < 64 || img.height < 64 || img.width > 4096 || img.height > 4096) {
        std::fprintf(stderr, "frame_check: %s is %ux%u\n", argv[1], img.width, img.height);
        png_image_free(&img);
        return 1;
    }
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "frame_check: cannot decode %s\n", argv[1]);
        return 1;
    }
    const int W = int(img.width), H = int(img.height);
    std::vector<Rect> rects;
    if (n == 1) rects = {{0, 0, W, H}};
    if (n == 2) rects = {{0, 0, W, H / 2}, {0, H / 2, W, H - H / 2}};
    if (n >= 3)
        for (int i = 0; i < n; i++)
            rects.push_back({i % 2 ? W / 2 : 0, i / 2 ? H / 2 : 0, W / 2, H / 2});
    bool ok = true;
    for (size_t v = 0; v < rects.size(); v++) {
        const Rect& r = rects[v];
        int sky = 0, top = 0, road = 0, bottom = 0;
        for (int y = r.y + 2; y < r.y + 10; y++)
            for (int x = r.x; x < r.x + r.w; x++, top++)
                sky += Sky(&rgb[(size_t(y) * W + x) * 3]);
        for (int y = r.y + r.h - 10; y < r.y + r.h - 2; y++)
            for (int x = r.x + r.w * 2 / 5; x < r.x + r.w * 3 / 5; x++, bottom++)
                road += Road(&rgb[(size_t(y) * W + x) * 3]);
        const bool good = 4 * sky >= top && 2 * road >= bottom;
        std::printf("viewport %zu sky-top %d/%d road-bottom %d/%d%s\n", v, sky, top, road, bottom,
                    good ? "" : " FAILED");
        ok &= good;
    }
    return ok ? 0 : 1;
}
