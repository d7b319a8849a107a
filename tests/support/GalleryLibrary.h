// A photo library for the gallery's, viewer's and editor's tests: four folders and a few hundred
// shots made through the photo store (JPEGs with EXIF and their real previews and squares, short
// movies whose records say 75 s), with HDR results, trashed and saved shots and every status.
// Every picture carries a colour code of its shot's index, so a probe can tell which shot a slot
// shows. Built once per test program into a template folder; each test copies it into its own
// fresh home. Header-only: the programs that include it link the core and media modules.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMetadata.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/support/MovieFixture.h"

namespace testing_support {

struct LibraryShot {
    int pk = 0; // 1-based, in the order made
    std::string name;
    int folder = 1; // folder key
    int status = 2;
    bool video = false; // the record says 75 s
    bool hdr = false;   // white balance -1
    bool trashed = false;
    bool saved = false;
    bool portrait = true;             // 3 x 4 picture, else 4 x 3
    std::uint8_t r = 0, g = 0, b = 0; // the colour code, as decoded pictures show it (about)
    bool ready() const { return status == 2; }
    bool listed() const { return status != 3 && status != 4; }
};

struct LibraryFolder {
    int pk = 0;
    std::string name;
};

class GalleryLibrary {
public:
    static constexpr int kShots = 240;

    // The colour code of shot index i (1-based): three channels far apart for neighbours.
    static void colourCode(int i, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b)
    {
        r = static_cast<std::uint8_t>(30 + (i * 53) % 190);
        g = static_cast<std::uint8_t>(30 + (i * 97) % 190);
        b = static_cast<std::uint8_t>(30 + (i * 29 + 70) % 190);
    }

    // Copies the library into the current home (building it first, once, through `x`); the
    // database connection is reopened on it.
    static GalleryLibrary const& install(core::X& x)
    {
        static GalleryLibrary library;
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        if (library.m_template.empty())
            library.build(x);
        else
            library.copyInto();
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        x.clearSquareImageCache();
        return library;
    }

    std::vector<LibraryShot> const& shots() const { return m_shots; }
    std::vector<LibraryFolder> const& folders() const { return m_folders; }
    LibraryShot const& shot(int pk) const { return m_shots.at(std::size_t(pk - 1)); }
    // The listed shots of a folder (0: all), in key order.
    std::vector<LibraryShot> listed(int folder) const
    {
        std::vector<LibraryShot> out;
        for (auto const& s : m_shots)
            if (s.listed() && (folder == 0 || s.folder == folder))
                out.push_back(s);
        return out;
    }

    ~GalleryLibrary()
    {
        if (!m_template.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_template, ignored);
        }
    }

private:
    GalleryLibrary() = default;

    static std::vector<std::uint8_t> jpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int index)
    {
        std::vector<std::uint8_t> bgrx(std::size_t(width) * std::size_t(height) * 4);
        for (std::size_t p = 0; p < bgrx.size(); p += 4)
            bgrx[p] = b, bgrx[p + 1] = g, bgrx[p + 2] = r, bgrx[p + 3] = 255;
        auto image = graphics::Image::adopt(std::move(bgrx), width, height, std::size_t(width) * 4, graphics::PixelLayout::BGRX);
        auto encoded = graphics::JpegCodec::encode(*image, 0.95);
        EXPECT_TRUE(encoded.has_value());
        if (!encoded.has_value())
            return {};
        graphics::ImageMetadata exif;
        (void)exif.setTag(graphics::ExifTag::Make, foundation::Value("Quillo"));
        (void)exif.setTag(graphics::ExifTag::Model, foundation::Value("Test library"));
        (void)exif.setTag(graphics::ExifTag::Orientation, foundation::Value(1));
        (void)exif.setTag(graphics::ExifTag::PixelXDimension, foundation::Value(width));
        (void)exif.setTag(graphics::ExifTag::PixelYDimension, foundation::Value(height));
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026:12:19 10:%02d:%02d", (index / 60) % 60, index % 60);
        (void)exif.setTag(graphics::ExifTag::DateTimeOriginal, foundation::Value(stamp));
        auto tagged = exif.writeToJpeg(encoded.value());
        EXPECT_TRUE(tagged.has_value());
        return tagged.has_value() ? tagged.value() : encoded.value();
    }

    void build(core::X& x)
    {
        using core::persistence::DBFolder;
        using core::persistence::DBImage;
        x.checkCurrentFolder();
        x.checkFolderOnDisk("Main folder");
        m_folders.push_back({ 1, "Main folder" });
        for (auto const* name : { "Trips", "Family", "Empty" }) {
            auto folder = DBFolder::create();
            folder->setFolName(std::string(name));
            folder->setFolOrder(static_cast<int>(m_folders.size()));
            folder->save();
            x.checkFolderOnDisk(name);
            m_folders.push_back({ folder->pk(), name });
        }
        for (int i = 1; i <= kShots; ++i) {
            LibraryShot s;
            s.pk = i;
            s.folder = i % 5 == 0 ? 2 : (i % 7 == 0 ? 3 : 1);
            int kind = i % 20;
            s.video = kind == 3;
            s.hdr = kind == 7 || kind == 14;
            s.saved = kind == 11 || kind == 3;
            s.trashed = kind == 13 || kind == 14;
            s.status = kind == 16 ? 1 : kind == 17 ? 3 : kind == 18 ? 5 : kind == 19 ? (i % 40 == 39 ? 4 : 0) : 2;
            s.portrait = i % 2 == 1;
            char name[40];
            std::snprintf(name, sizeof name, "IMG_20261219%06d.%s", i, s.video ? "mov" : "jpg");
            s.name = name;
            colourCode(i, s.r, s.g, s.b);
            auto const& folderName = m_folders[std::size_t(s.folder - 1)].name;
            auto path = x.getPathToOriginalImage(s.name, folderName);
            int w = s.portrait ? 60 : 80, h = s.portrait ? 80 : 60;
            if (s.video) {
                // Flat frames of luma and chroma that decode to about the colour code.
                MovieFrames m;
                m.width = 64, m.height = 48, m.frames = 6;
                double Y = 16 + 0.257 * s.r + 0.504 * s.g + 0.098 * s.b;
                double U = 128 - 0.148 * s.r - 0.291 * s.g + 0.439 * s.b;
                double V = 128 + 0.439 * s.r - 0.368 * s.g - 0.071 * s.b;
                m.firstY = static_cast<int>(std::lround(Y));
                m.u = static_cast<int>(std::lround(U));
                m.v = static_cast<int>(std::lround(V));
                writeMovie(path, m);
                w = 64, h = 48;
                s.portrait = false;
            } else {
                EXPECT_TRUE(x.saveImage(jpeg(w, h, s.r, s.g, s.b, i), path)) << path;
            }
            x.addImageToDB(s.name, s.folder, foundation::Value(), 1.0f, 1, s.status, { double(w), double(h) }, s.hdr ? -1 : 0,
                s.video ? 75.0f : 0.0f, 0, foundation::Value());
            auto record = DBImage::findByPK(i);
            EXPECT_NE(record, nullptr) << i;
            if (!record)
                continue;
            EXPECT_EQ(record->imgName(), s.name);
            record->setImgDeleted(s.trashed ? 1 : 0);
            record->setImgSavedInPhotos(s.saved ? 1 : 0);
            record->setImgFixedOrientation(1);
            record->save();
            // Shots still being processed have no previews yet.
            if (s.status == 2)
                x.generateThumbnailsAndPreviews(s.video ? nullptr : x.getOriginalImage(s.name, folderName), s.name, folderName);
            m_shots.push_back(s);
        }
        x.updateFolderCountAndImage(true);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        char pattern[] = "/tmp/quillo-gallery-library-XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        if (!made)
            return;
        m_template = made;
        auto& paths = foundation::AppPaths::shared();
        std::filesystem::copy(paths.documentsDirectory(), m_template + "/Documents", std::filesystem::copy_options::recursive);
        std::filesystem::copy(paths.cachesDirectory(), m_template + "/Caches", std::filesystem::copy_options::recursive);
    }

    void copyInto() const
    {
        auto& paths = foundation::AppPaths::shared();
        auto const options = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy(m_template + "/Documents", paths.documentsDirectory(), options);
        std::filesystem::copy(m_template + "/Caches", paths.cachesDirectory(), options);
    }

    std::string m_template;
    std::vector<LibraryShot> m_shots;
    std::vector<LibraryFolder> m_folders;
};

} // namespace testing_support
