// Inserting, listing and counting shot records through the persistence layer, against the same
// statements through raw sqlite3 prepared statements in the same run: saves one transaction each
// (each syncs to disk, so on a small count), 10,000 saves in one batch, and listing and counting
// from a fresh process. Both sides open their connection the same way and make the schema
// untimed, so a timed run holds the same statements and the same commits (and syncs) on both.
// Prints each ratio from the medians of the repetitions.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench/support/MedianReport.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/DateFormat.h"

namespace {

using namespace core::persistence;

constexpr int kRecords = 10000;
constexpr int kSingleSaves = 200; // each its own transaction and sync
constexpr char const* kCriteria = "WHERE img_status = 1 ORDER BY pk";

std::string s_home;

// A fresh, empty database for each run.
void freshDatabase()
{
    SQLiteInstanceManager::sharedManager().resetForTesting();
    std::filesystem::remove_all(s_home);
    (void)foundation::AppPaths::shared().setHome(s_home).has_value();
}

// The same with the layer's tables made: both sides open the connection and make the schema
// untimed, so that each timed run holds the same statements and the same commits.
void freshLayerDatabase()
{
    freshDatabase();
    DBFolder::tableCheck();
    DBImage::tableCheck();
}

void fillLayer(int records)
{
    auto folder = DBFolder::create();
    folder->setFolName("Main folder");
    for (int i = 0; i < records; ++i) {
        auto image = DBImage::create();
        image->setImgName("IMG_" + std::to_string(i) + ".jpg");
        image->setImgDate(foundation::Date { 1.3e9 + i });
        image->setImgFolder(folder);
        image->setImgStatus(i % 4 ? kImageStatusCaptured : kImageStatusReady);
        image->setImgZoom(1.0f);
        image->setImgPosition(1);
        image->setImgWidth(3264);
        image->setImgHeight(2448);
        image->setImgWB(5000);
        image->save();
    }
}

// The raw peer: the statements the layer runs, prepared once, with the same values.
struct RawDatabase {
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;

    RawDatabase()
    {
        // Opened as the layer opens its connection: one thread, no mutex of SQLite's own.
        sqlite3_open_v2(SQLiteInstanceManager::sharedManager().databaseFilepath().c_str(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA encoding = \"UTF-8\"; PRAGMA auto_vacuum=1;", nullptr, nullptr, nullptr);
    }
    ~RawDatabase()
    {
        for (auto& [sql, statement] : statements)
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    sqlite3_stmt* statement(std::string const& sql)
    {
        auto& statement = statements[sql];
        if (!statement)
            sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        return statement;
    }
    void step(sqlite3_stmt* statement)
    {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    // The layer's key statement: never a key a row already has.
    int nextKey(RecordClass const& recordClass)
    {
        auto const& table = recordClass.tableName;
        auto* select = statement(recordClass.nextKeySQL);
        sqlite3_bind_text(select, 1, table.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(select);
        int pk = sqlite3_column_int(select, 0) + 1;
        sqlite3_reset(select);
        auto* update = statement("UPDATE SQLITESEQUENCE set seq=? WHERE name=?");
        sqlite3_bind_int(update, 1, pk);
        sqlite3_bind_text(update, 2, table.c_str(), -1, SQLITE_STATIC);
        step(update);
        return pk;
    }
};

void createRawTables(RawDatabase& raw)
{
    for (auto const* recordClass : { &DBFolder::classInfo(), &DBImage::classInfo() }) {
        std::string create = "CREATE TABLE IF NOT EXISTS " + recordClass->tableName + " (pk INTEGER PRIMARY KEY";
        for (std::size_t i = 0; i < recordClass->columns.size(); ++i)
            create += ", " + recordClass->columns[i] + " "
                + std::string(RecordClass::columnType(recordClass->properties[i].kind));
        create += ")";
        sqlite3_exec(raw.db, create.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(raw.db, "CREATE TABLE IF NOT EXISTS SQLITESEQUENCE (name TEXT PRIMARY KEY, seq INTEGER)", nullptr, nullptr,
            nullptr);
        sqlite3_exec(raw.db,
            ("INSERT OR IGNORE INTO SQLITESEQUENCE (name,seq) VALUES ('" + recordClass->tableName + "', 0)").c_str(), nullptr,
            nullptr, nullptr);
    }
}

// The layer writes the folder with the first shot that names it, in that shot's transaction.
void fillRaw(RawDatabase& raw, int records, bool batched)
{
    std::string folderKey;
    if (batched)
        raw.step(raw.statement("BEGIN IMMEDIATE"));
    for (int i = 0; i < records; ++i) {
        if (!batched)
            raw.step(raw.statement("BEGIN IMMEDIATE"));
        if (i == 0) {
            int folder = raw.nextKey(DBFolder::classInfo());
            auto* folderInsert = raw.statement(DBFolder::classInfo().insertSQL);
            sqlite3_bind_int(folderInsert, 1, folder);
            sqlite3_bind_text(folderInsert, 2, "Main folder", -1, SQLITE_STATIC);
            sqlite3_bind_null(folderInsert, 3);
            sqlite3_bind_int64(folderInsert, 4, 0);
            sqlite3_bind_int64(folderInsert, 5, 0);
            raw.step(folderInsert);
            folderKey = "DBFolder-" + std::to_string(folder);
        }
        int pk = raw.nextKey(DBImage::classInfo());
        auto* insert = raw.statement(DBImage::classInfo().insertSQL);
        std::string name = "IMG_" + std::to_string(i) + ".jpg";
        std::string date = foundation::formatDate(foundation::Date { 1.3e9 + i }, kDatePattern);
        sqlite3_bind_int(insert, 1, pk);
        // The texts outlive the step: SQLite need not copy them.
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, date.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, folderKey.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 5, i % 4 ? 1 : 2);
        sqlite3_bind_double(insert, 6, 1.0);
        sqlite3_bind_double(insert, 7, 0.0);
        sqlite3_bind_int64(insert, 8, 1);
        sqlite3_bind_int64(insert, 9, 3264);
        sqlite3_bind_int64(insert, 10, 2448);
        sqlite3_bind_int64(insert, 11, 0);
        sqlite3_bind_int64(insert, 12, 0);
        sqlite3_bind_int64(insert, 13, 0);
        sqlite3_bind_int64(insert, 14, 5000);
        raw.step(insert);
        if (!batched)
            raw.step(raw.statement("COMMIT"));
    }
    if (batched)
        raw.step(raw.statement("COMMIT"));
}

struct RawImage {
    int pk;
    std::string name, date, folder;
    int status, position, width, height, deleted, saved, fixed, wb;
    double zoom, duration;
};

void BM_LayerInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshLayerDatabase();
        state.ResumeTiming();
        fillLayer(kSingleSaves);
    }
}

void BM_RawInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshDatabase();
        RawDatabase raw;
        createRawTables(raw);
        state.ResumeTiming();
        fillRaw(raw, kSingleSaves, false);
    }
}

void BM_LayerBatchInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshLayerDatabase();
        state.ResumeTiming();
        Transaction batch;
        fillLayer(kRecords);
        if (!batch.commit().has_value())
            state.SkipWithError("the batch failed");
    }
}

void BM_RawBatchInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshDatabase();
        RawDatabase raw;
        createRawTables(raw);
        state.ResumeTiming();
        fillRaw(raw, kRecords, true);
    }
}

// Listing from a fresh process: every row becomes a record (the layer) or a struct (raw).
void fillLayerBatched()
{
    Transaction batch;
    fillLayer(kRecords);
    (void)batch.commit();
}

void BM_LayerListAndCount(benchmark::State& state)
{
    freshDatabase();
    fillLayerBatched();
    for (auto _ : state) {
        state.PauseTiming();
        SQLiteInstanceManager::sharedManager().resetForTesting();
        (void)foundation::AppPaths::shared().setHome(s_home).has_value();
        // Opening and the schema check happen once at launch; the raw peer opens untimed too.
        DBImage::tableCheck();
        DBFolder::tableCheck();
        state.ResumeTiming();
        auto images = DBImage::findByCriteria(kCriteria);
        int count = DBImage::countByCriteria("WHERE img_status = 1");
        benchmark::DoNotOptimize(images.data());
        benchmark::DoNotOptimize(count);
        if (images.size() != static_cast<std::size_t>(count))
            state.SkipWithError("the list and the count differ");
    }
}

void BM_RawListAndCount(benchmark::State& state)
{
    freshDatabase();
    fillLayerBatched();
    SQLiteInstanceManager::sharedManager().resetForTesting();
    (void)foundation::AppPaths::shared().setHome(s_home).has_value();
    for (auto _ : state) {
        state.PauseTiming();
        RawDatabase raw;
        state.ResumeTiming();
        std::vector<RawImage> images;
        sqlite3_stmt* list = nullptr;
        sqlite3_prepare_v2(raw.db, (std::string("SELECT pk,* FROM d_b_image ") + kCriteria).c_str(), -1, &list, nullptr);
        auto text = [&](int column) {
            auto const* value = reinterpret_cast<char const*>(sqlite3_column_text(list, column));
            return value ? std::string(value) : std::string();
        };
        while (sqlite3_step(list) == SQLITE_ROW) {
            images.push_back({ sqlite3_column_int(list, 0), text(2), text(3), text(4), sqlite3_column_int(list, 5),
                sqlite3_column_int(list, 8), sqlite3_column_int(list, 9), sqlite3_column_int(list, 10),
                sqlite3_column_int(list, 11), sqlite3_column_int(list, 12), sqlite3_column_int(list, 13),
                sqlite3_column_int(list, 14), sqlite3_column_double(list, 6), sqlite3_column_double(list, 7) });
        }
        sqlite3_finalize(list);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(raw.db, "SELECT COUNT(*) FROM d_b_image WHERE img_status = 1", -1, &count, nullptr);
        sqlite3_step(count);
        int counted = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        benchmark::DoNotOptimize(images.data());
        if (images.size() != static_cast<std::size_t>(counted))
            state.SkipWithError("the list and the count differ");
    }
}

// Repetitions enough for a median that holds on a shared machine; the whole run stays within
// a few minutes.
BENCHMARK(BM_LayerInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
BENCHMARK(BM_LayerBatchInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31);
BENCHMARK(BM_RawBatchInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31);
BENCHMARK(BM_LayerListAndCount)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(21);
BENCHMARK(BM_RawListAndCount)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(21);

} // namespace

int main(int argc, char** argv)
{
    s_home = (std::filesystem::temp_directory_path() / ("quillo-persistence-bench-" + std::to_string(::getpid()))).string();
    // Repetitions of both sides interleave, so that a busy spell of the shared machine (or its
    // disk, for the syncing saves) falls on both instead of on one side's run.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    bench_support::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printComparisons({
        { "saves, one transaction each", "BM_LayerInsert", "BM_RawInsert", 0 },
        { "10,000 saves in one batch", "BM_LayerBatchInsert", "BM_RawBatchInsert", 1.2 },
        { "list and count, fresh process", "BM_LayerListAndCount", "BM_RawListAndCount", 1.3 },
    });
    benchmark::Shutdown();
    SQLiteInstanceManager::sharedManager().resetForTesting();
    std::filesystem::remove_all(s_home);
    return 0;
}
