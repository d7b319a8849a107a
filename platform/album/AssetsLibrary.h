// AssetsLibrary: the device's photo album, the folder Media/DCIM/ in the device home, holding the
// pictures and movies saved to it with an index of their URLs ("assets-library://asset/asset.JPG?
// id=N&ext=JPG", PNG and MOV alike), files and kinds. The app's clean-up never touches it.
//
// Every write completes exactly once with (asset URL, error), on the library's worker thread and
// never before the call has returned. Writes run one after another. Whether the library exists and
// whether it takes metadata follow the device's system version (4.0 and 4.1).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace album {

enum class AssetKind { Photo, Video };

struct AssetEntry {
    int id = 0;
    std::string url;
    std::string file; // the file's name in the album folder
    AssetKind kind = AssetKind::Photo;
};

// Failures a test can force on the next writes.
enum class ForcedFailure { None, DiskFull, AccessDenied };

class AssetsLibrary {
public:
    // (asset URL, error): exactly one of them.
    using Completion = std::function<void(std::optional<std::string> assetURL, std::optional<foundation::Error> error)>;

    AssetsLibrary();
    // Waits for the writes still queued; their completions run.
    ~AssetsLibrary();
    AssetsLibrary(AssetsLibrary const&) = delete;
    AssetsLibrary& operator=(AssetsLibrary const&) = delete;

    // The library class is present (system 4.0 and later).
    static bool isAvailable();
    // Image data can be written with metadata (system 4.1 and later).
    static bool canWriteImageDataWithMetadata();
    static std::string albumDirectory(); // <home>/Media/DCIM

    // A JPEG of the picture whose EXIF orientation is `orientation`'s.
    void writeImageToSavedPhotosAlbum(std::shared_ptr<graphics::Image>, graphics::ImageOrientation, Completion);
    // The bytes as given (JPEG or PNG); a JPEG gets the dictionary merged into its own metadata
    // (what it already says is kept unless the dictionary says otherwise).
    void writeImageDataToSavedPhotosAlbum(std::vector<std::uint8_t> data, foundation::Value metadata, Completion);
    // A JPEG of the picture with the dictionary as its metadata.
    void writeImageToSavedPhotosAlbum(std::shared_ptr<graphics::Image>, foundation::Value metadata, Completion);
    // A copy of the movie at the path; a file that is not a QuickTime or MPEG-4 movie fails.
    void writeVideoAtPathToSavedPhotosAlbum(std::string path, Completion);

    // The plain save where the library is missing: a JPEG, no completion; failures are logged.
    static void saveImageToSavedPhotosAlbum(graphics::Image const&);

    // What the index lists, oldest first; a failure when it cannot be read.
    static foundation::Result<std::vector<AssetEntry>> entries();
    static std::optional<AssetEntry> entryForURL(std::string const& url);

    void setForcedFailure(ForcedFailure);

private:
    struct Job {
        std::function<foundation::Result<std::string>()> work;
        Completion completion;
        bool released = false; // the call that queued it has returned
    };
    void enqueue(std::function<foundation::Result<std::string>()>, Completion);
    void run();

    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_stopping = false;
    ForcedFailure m_failure = ForcedFailure::None;
    std::thread m_worker;
};

} // namespace album
