// The gallery grid over a 10,000-shot library on a retina phone. Render: one screen of the grid
// laid out and rendered with its squares cached, against the same squares painted straight
// into a cairo surface of the same size. Load: the grid's records from a fresh start (new
// connection, empty identity map), against raw sqlite3 reading the same rows into plain structs.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sqlite3.h>
#include <unistd.h>

#include "bench/support/MedianReport.h"
#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "gallery/AlbumContentsTableViewCellPortrait.h"
#include "gallery/StudioTableView.h"
#include "gallery/StudioTableViewController.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/ui/Device.h"
#include "platform/ui/Renderer.h"

namespace {

using core::persistence::DBImage;
using core::persistence::SQLiteInstanceManager;

// Builds a throwaway library and a live grid over it, then times the grid against hand-written
// cairo and sqlite3 code doing the same work. The benchmarks share the file's static objects,
// which main fills in a fixed order: the library, then the grid that lists it, then the cairo
// squares copied from the cells on screen. The load benchmark drops the grid's images and resets
// the database manager on every pass, so it is registered after the render pair. main releases the
// shared objects before it deletes the library's folder.
constexpr int kShots = 10000;
constexpr double kScale = 2;
constexpr int kSquaresMade = 64; // the newest shots, which the first screen shows

std::shared_ptr<core::X> s_x;
std::shared_ptr<gallery::StudioTableViewController> s_controller;
std::shared_ptr<gallery::StudioTableView> s_table;

// Adding 100000 keeps the number at six digits, from IMG_100001.jpg to IMG_110000.jpg. The same
// name goes into the record and names the shot's cache folder.
std::string shotName(int i) { return "IMG_" + std::to_string(100000 + i) + ".jpg"; }

// Needs the home folder and the shared X to be set. It fills the database with one save per shot,
// which is slow but not timed.
void buildLibrary()
{
    auto& x = *s_x;
    x.checkCurrentFolder();
    x.checkFolderOnDisk("Main folder");
    auto folder = core::persistence::DBFolder::findByPK(1);
    for (int i = 1; i <= kShots; ++i) {
        auto image = DBImage::create();
        image->setImgName(shotName(i));
        // The dates are one second apart, so a higher number is a newer shot and no two dates tie.
        image->setImgDate(foundation::Date { 1.3e9 + i });
        image->setImgFolder(folder);
        // 2 is one of the statuses the raw query selects, so that query reads all 10,000 rows.
        image->setImgStatus(2);
        image->setImgZoom(1.0f);
        image->setImgPosition(1);
        image->setImgWidth(75);
        image->setImgHeight(75);
        // The remainders mix the values: every ninth shot gets -1 here and every seventh is marked
        // as saved below.
        image->setImgWB(i % 9 == 0 ? -1 : 0);
        image->setImgSavedInPhotos(i % 7 == 0);
        image->setImgVideoDuration(0);
        image->save();
    }
    // Squares of the newest shots, written as the photo store writes them.
    for (int i = kShots - kSquaresMade + 1; i <= kShots; ++i) {
        // Shots 9937 to 10000 get a square of one flat colour. The casts keep the low eight bits,
        // so shot 10000 has blue 208, green 16 and red 80, and neighbouring shots differ.
        std::vector<std::uint8_t> bgrx(150 * 150 * 4);
        for (std::size_t p = 0; p < bgrx.size(); p += 4)
            bgrx[p] = std::uint8_t(i * 29), bgrx[p + 1] = std::uint8_t(i * 97), bgrx[p + 2] = std::uint8_t(i * 53),
            bgrx[p + 3] = 255;
        // The pixels are moved into the image. 600 is the row length in bytes, 150 * 4.
        auto picture = graphics::Image::adopt(std::move(bgrx), 150, 150, 600, graphics::PixelLayout::BGRX, 2);
        auto bytes = graphics::JpegCodec::encode(*picture, 0.9);
        auto dir = foundation::AppPaths::shared().cachesDirectory() + "/" + shotName(i);
        std::filesystem::create_directories(dir);
        (void)x.saveImage(bytes.value(), dir + "/small_square.jpg");
    }
}

// Leaves the table scrolled and laid out, the state that prepareCairoSquares and the render
// benchmark start from. The run loop must already be set as main.
void makeGrid()
{
    s_controller = gallery::StudioTableViewController::create();
    s_table = gallery::StudioTableView::create({ 0, 0, 320, 396 });
    s_controller->setView(s_table);
    s_controller->setTblView(s_table.get());
    // The table and the controller are handed to each other as plain pointers. The two static
    // shared pointers keep both objects alive until main resets them.
    s_table->setDataSource(s_controller.get());
    s_table->setTableDelegate(s_controller.get());
    // At 79 points a row, a height of 396 holds five full rows and one point more. With four
    // squares a row, the 64 squares made cover well over one screen.
    s_table->setRowHeight(79);
    s_table->setBackgroundColor(graphics::Color::black());
    // The records are read before the reload, so that the table asks for its rows when the
    // controller has them.
    s_controller->updateImagesFromDB();
    s_table->reloadData();
    s_table->layoutIfNeeded();
    foundation::RunLoop::main().advance(2); // the scroll to the newest row ends; cells fill
    // The scroll has moved the visible area, so the cells are laid out again at their final
    // places.
    s_table->layoutIfNeeded();
}

void BM_GridRender(benchmark::State& state)
{
    for (auto _ : state) {
        s_table->reloadData();
        s_table->layoutIfNeeded();
        auto image = ui::Renderer::render(*s_table, kScale);
        benchmark::DoNotOptimize(image);
    }
}
// The fixed counts match those of the cairo peer: 15 repetitions of 20 screens on both sides.
BENCHMARK(BM_GridRender)->Unit(benchmark::kMillisecond)->Repetitions(15)->Iterations(20);

// The peer: the squares on screen, decoded once and kept, painted at the same places.
struct Square {
    // Owned by the list: main destroys the surfaces after the runs.
    cairo_surface_t* surface;
    // Top left corner in points, measured from the visible area and not from the scrolled content.
    double x, y;
};
std::vector<Square> s_squares;

// Copies what the grid shows now, so it has to run after makeGrid. Cells of another class, places
// without a record and squares missing from the cache are passed over.
void prepareCairoSquares()
{
    for (auto const& path : s_table->indexPathsForVisibleRows()) {
        auto* cell = dynamic_cast<gallery::AlbumContentsTableViewCellPortrait*>(s_table->cellForRowAtIndexPath(path));
        if (!cell)
            continue;
        for (int k = 0; k < 4; ++k) {
            auto record = cell->photo(k).dbImage();
            if (!record)
                continue;
            auto picture = s_x->getSmallSquareCached(record->imgName());
            if (!picture)
                continue;
            int w = picture->width(), h = picture->height();
            // cairo chooses the row length of its surfaces, so the stride is asked for and not
            // computed from the width.
            auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            auto* dst = cairo_image_surface_get_data(surface);
            int stride = cairo_image_surface_get_stride(surface);
            std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
            s_x->getRawBytes(*picture, rgba.data());
            for (int y = 0; y < h; ++y)
                for (int xx = 0; xx < w; ++xx) {
                    auto const* s = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(xx)) * 4];
                    auto* d = dst + std::size_t(y) * std::size_t(stride) + std::size_t(xx) * 4;
                    // RGB24 keeps a pixel in a 32-bit word with blue in the low byte, which on a
                    // little-endian machine puts blue first in memory. RGBA bytes 80, 16, 208 are
                    // therefore stored as 208, 16, 80.
                    d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
                }
            // cairo has to be told that the pixels were changed behind its back before the surface
            // is used as a source.
            cairo_surface_mark_dirty(surface);
            // The converted rectangle is in the table's content coordinates. Taking off the scroll
            // offset gives the place on screen: y 1000 in a table scrolled to 900 is painted at
            // 100.
            auto rect = cell->photo(k).convertRectToView(cell->photo(k).bounds(), s_table.get());
            s_squares.push_back({ surface, rect.x() - s_table->contentOffset().x, rect.y() - s_table->contentOffset().y });
        }
    }
}

void BM_CairoSquares(benchmark::State& state)
{
    for (auto _ : state) {
        // 640 x 792 pixels, made anew in each pass so that the allocation is timed along with the
        // painting.
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(320 * kScale), int(396 * kScale));
        auto* cr = cairo_create(surface);
        cairo_scale(cr, kScale, kScale);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        for (auto const& square : s_squares) {
            // Save and restore keep one square's shift and scale from adding to the next one's.
            cairo_save(cr);
            cairo_translate(cr, square.x, square.y);
            double w = cairo_image_surface_get_width(square.surface);
            // A square 150 pixels wide is scaled by 75 / 150 = 0.5, which the outer scale of 2
            // brings back to one source pixel per target pixel.
            cairo_scale(cr, 75 / w, 75 / w);
            cairo_set_source_surface(cr, square.surface, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cairo_destroy(cr);
        // Pending drawing must reach the memory before the pixels are read directly.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(BM_CairoSquares)->Unit(benchmark::kMillisecond)->Repetitions(15)->Iterations(20);

void BM_GridLoad(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The old list and the manager's state are dropped with the clock stopped, so the timed
        // part is the load itself.
        s_controller->setImages(std::nullopt);
        SQLiteInstanceManager::sharedManager().resetForTesting();
        state.ResumeTiming();
        s_controller->updateImagesFromDB();
        benchmark::DoNotOptimize(s_controller->numberOfImages());
    }
}
BENCHMARK(BM_GridLoad)->Unit(benchmark::kMillisecond)->Repetitions(11)->Iterations(5);

// Dates and folders stay as the text sqlite3 returns, so the peer does no parsing and builds no
// objects beyond the strings.
struct RawShot {
    int pk = 0;
    std::string name, folder, date;
    int status = 0, position = 0, width = 0, height = 0, deleted = 0, saved = 0, fixed = 0, wb = 0;
    double zoom = 0, duration = 0;
};

void BM_RawSqliteLoad(benchmark::State& state)
{
    auto path = SQLiteInstanceManager::sharedManager().databaseFilepath();
    auto const& columns = DBImage::classInfo().columns;
    std::vector<RawShot> shots;
    for (auto _ : state) {
        // clear() keeps the capacity, so passes after the first do not grow the vector again.
        shots.clear();
        sqlite3* db = nullptr;
        // Opened in each pass, to match the reset that the grid load starts from.
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT pk,* FROM d_b_image WHERE img_status IN (?,?,?,?) ORDER BY pk", -1, &statement, nullptr);
        int const statuses[] = { 0, 1, 2, 5 };
        // sqlite3 numbers its parameters from 1, hence i + 1.
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_int(statement, i + 1, statuses[i]);
        int n = sqlite3_column_count(statement);
        std::vector<std::string> names;
        for (int c = 0; c < n; ++c)
            names.push_back(sqlite3_column_name(statement, c));
        while (sqlite3_step(statement) == SQLITE_ROW) {
            RawShot s;
            s.pk = sqlite3_column_int(statement, 0);
            // The query asks for pk and then for all columns, so with pk first in the table it
            // comes back as columns 0 and 1. The loop starts after both.
            for (int c = 2; c < n; ++c) {
                auto const& column = names[std::size_t(c)];
                // The text pointer is valid only until the next step or conversion, so it is
                // copied at once. A NULL column becomes an empty string.
                auto text = [&] {
                    auto const* t = sqlite3_column_text(statement, c);
                    return t ? std::string(reinterpret_cast<char const*>(t)) : std::string();
                };
                if (column == "img_name")
                    s.name = text();
                else if (column == "img_folder")
                    s.folder = text();
                else if (column == "img_date")
                    s.date = text();
                else if (column == "img_status")
                    s.status = sqlite3_column_int(statement, c);
                else if (column == "img_position")
                    s.position = sqlite3_column_int(statement, c);
                else if (column == "img_width")
                    s.width = sqlite3_column_int(statement, c);
                else if (column == "img_height")
                    s.height = sqlite3_column_int(statement, c);
                else if (column == "img_deleted")
                    s.deleted = sqlite3_column_int(statement, c);
                else if (column == "img_saved_in_photos")
                    s.saved = sqlite3_column_int(statement, c);
                else if (column == "img_fixed_orientation")
                    s.fixed = sqlite3_column_int(statement, c);
                else if (column == "img_w_b")
                    s.wb = sqlite3_column_int(statement, c);
                else if (column == "img_zoom")
                    s.zoom = sqlite3_column_double(statement, c);
                else if (column == "img_video_duration")
                    s.duration = sqlite3_column_double(statement, c);
            }
            shots.push_back(std::move(s));
        }
        // The statement goes first, as sqlite3_close refuses to close a connection with open
        // statements.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(shots.data());
    }
    (void)columns;
}
BENCHMARK(BM_RawSqliteLoad)->Unit(benchmark::kMillisecond)->Repetitions(11)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The process id gives runs at the same time folders of their own.
    auto home = (std::filesystem::temp_directory_path() / ("quillo-gallery-bench-" + std::to_string(::getpid()))).string();
    if (!foundation::AppPaths::shared().setHome(home).has_value())
        return 1;
    foundation::RunLoop loop(std::make_shared<foundation::VirtualClock>());
    // The loop lives on main's stack, so the pointer set here is cleared again before main
    // returns.
    foundation::RunLoop::setMain(&loop);
    ui::Device::current().configure(ui::DeviceProfile::forModel("iPhone4,1"));
    s_x = core::X::create();
    core::X::setShared(s_x);
    s_x->setSetting(0, "currentFolder");
    buildLibrary();
    makeGrid();
    prepareCairoSquares();
    std::printf("%zu squares on screen, %d shots listed\n", s_squares.size(), s_controller->numberOfImages());

    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The render pair is given 0 where the load has a limit of 1.5. Its target is a fixed time,
    // checked below.
    reporter.printComparisons({
        { "grid screen render (10,000 shots)", "BM_GridRender", "BM_CairoSquares", 0 },
        { "grid load (10,000 shots)", "BM_GridLoad", "BM_RawSqliteLoad", 1.5 },
    });
    // A negative median prints no line. Exactly 16 ms still meets the target.
    double render = reporter.median("BM_GridRender");
    if (render >= 0)
        std::printf("grid screen render %.3f ms  target 16.00%s\n", render, render <= 16 ? "" : "  MISSED");
    benchmark::Shutdown();
    for (auto const& square : s_squares)
        cairo_surface_destroy(square.surface);
    s_controller.reset();
    s_table.reset();
    core::X::setShared(nullptr);
    // The manager is reset before the folder that holds its database is deleted.
    SQLiteInstanceManager::sharedManager().resetForTesting();
    foundation::RunLoop::setMain(nullptr);
    std::filesystem::remove_all(home);
    return 0;
}
