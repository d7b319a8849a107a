// quillo_make_artwork [DIR]: writes every bundle picture at scale 1 and 2 into DIR (by default
// resources/images/ of the source tree), and the editor's textures as JPEG into the "textures"
// folder beside it. Run it after changing a picture and commit the files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <turbojpeg.h>

#include "tools/artwork/Artwork.h"

namespace tools::artwork {
// Declared here by hand, so the signature and namespace must match the definition or the tool does
// not link. main() renders this list separately from pictures().
std::vector<Picture> editorTextures();
}

namespace {

// The surface's opaque pixels as a JPEG file, written whole and then renamed.
bool writeJpeg(cairo_surface_t* surface, std::filesystem::path const& path)
{
    tjhandle handle = tjInitCompress();
    if (!handle)
        return false;
    // Starting from null and 0 lets TurboJPEG allocate the output buffer itself, which is why it
    // is released with tjFree() and not free().
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Cairo keeps 32-bit pixels as native-endian words, which on a little-endian machine lie in
    // memory as B, G, R, A. JPEG has no alpha, so that byte is dropped. Quality is 88 with chroma
    // halved in both directions.
    int const failed = tjCompress2(handle, cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
        cairo_image_surface_get_stride(surface), cairo_image_surface_get_height(surface), TJPF_BGRA, &jpeg, &size, TJSAMP_420, 88,
        TJFLAG_ACCURATEDCT);
    bool ok = failed == 0;
    if (ok) {
        auto partial = path;
        partial += ".partial";
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(jpeg), std::streamsize(size));
        // Closing flushes the last buffered bytes, so the stream is tested only afterwards; a full
        // disk may show up no earlier than here.
        out.close();
        std::error_code ec;
        ok = out.good();
        if (ok)
            std::filesystem::rename(partial, path, ec);
        // The result is settled before the clean-up below, which reuses ec and would overwrite the
        // rename's error.
        ok = ok && !ec;
        if (!ok)
            std::filesystem::remove(partial, ec);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return ok;
}

} // namespace

#ifndef QUILLO_IMAGES_DIR
// Without a definition from the build, this path is relative to the working directory.
#define QUILLO_IMAGES_DIR "resources/images"
#endif

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage; 1 means a folder or at least one file could not be written.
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
            // A null surface is reported as out of memory, so a single status covers both
            // rendering and writing.
            cairo_status_t status = surface ? cairo_surface_write_to_png(surface, partial.c_str()) : CAIRO_STATUS_NO_MEMORY;
            if (surface)
                cairo_surface_destroy(surface);
            // Written whole, then renamed: an interrupted run leaves the old picture in place.
            if (status == CAIRO_STATUS_SUCCESS)
                std::filesystem::rename(partial, path, ec);
            // The rename sets or clears ec whenever it runs, and a failed status is tested first,
            // so an error left by an earlier picture is not mistaken for this one's.
            if (status != CAIRO_STATUS_SUCCESS || ec) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(),
                    status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : ec.message().c_str());
                std::filesystem::remove(partial, ec);
                // A failure is counted and the loop goes on, so one run reports every picture that
                // cannot be written.
                ++failed;
                continue;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    // For resources/images this gives resources/textures.
    auto textures = dir.parent_path() / "textures";
    std::filesystem::create_directories(textures, ec);
    for (auto const& texture : tools::artwork::editorTextures()) {
        // The name is used unchanged as the file name, unlike the pictures, whose names go through
        // fileName(). Textures are rendered at scale 1 only.
        auto path = textures / texture.name;
        cairo_surface_t* surface = tools::artwork::render(texture, 1);
        bool const ok = surface && writeJpeg(surface, path);
        if (surface)
            cairo_surface_destroy(surface);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failed;
            continue;
        }
        std::printf("%s\n", path.c_str());
    }
    return failed ? 1 : 0;
}
