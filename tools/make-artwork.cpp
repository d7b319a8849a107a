// quillo_make_artwork [DIR]: writes every bundle picture at scale 1 and 2 into DIR (by default
// resources/images/ of the source tree). Run it after changing a picture and commit the files.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/artwork/Artwork.h"

#ifndef QUILLO_IMAGES_DIR
#define QUILLO_IMAGES_DIR "resources/images"
#endif

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [DIR]\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argc == 2 ? argv[1] : QUILLO_IMAGES_DIR;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    int failed = 0;
    for (auto const& picture : tools::artwork::pictures()) {
        for (int scale : { 1, 2 }) {
            auto path = dir / tools::artwork::fileName(picture, scale);
            auto partial = path;
            partial += ".partial";
            cairo_surface_t* surface = tools::artwork::render(picture, scale);
            cairo_status_t status = surface ? cairo_surface_write_to_png(surface, partial.c_str()) : CAIRO_STATUS_NO_MEMORY;
            if (surface)
                cairo_surface_destroy(surface);
            // Written whole, then renamed: an interrupted run leaves the old picture in place.
            if (status == CAIRO_STATUS_SUCCESS)
                std::filesystem::rename(partial, path, ec);
            if (status != CAIRO_STATUS_SUCCESS || ec) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(),
                    status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : ec.message().c_str());
                std::filesystem::remove(partial, ec);
                ++failed;
                continue;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    return failed ? 1 : 0;
}
