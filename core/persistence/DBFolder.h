// DBFolder: one folder of the photo library (table "d_b_folder"). Its name is also the name of
// its directory under Documents; its shots name it as "DBFolder-<pk>".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/persistence/SQLitePersistentObject.h"

namespace core::persistence {

// Threads: getters and setters may be called from any thread (each field is guarded); setters
// mark the record dirty. Storing, reading and deleting are the layer's operations
// (SQLitePersistentObject, PersistentRecord), which log a failure and end without effect.
class DBFolder final : public PersistentRecord<DBFolder> {
public:
    // A new folder: key -1, dirty, every field absent or 0.
    static std::shared_ptr<DBFolder> create();
    static RecordClass const& classInfo();

    std::optional<std::string> folName() const { return textField(FolName); }
    void setFolName(std::optional<std::string> value) { setField(FolName, toField(std::move(value))); }
    // The cover's shot name; absent while the folder holds nothing outside the trash.
    std::optional<std::string> folImgName() const { return textField(FolImgName); }
    void setFolImgName(std::optional<std::string> value) { setField(FolImgName, toField(std::move(value))); }
    int folOrder() const { return static_cast<int>(integerField(FolOrder)); }
    void setFolOrder(int value) { setField(FolOrder, std::int64_t { value }); }
    int folCount() const { return static_cast<int>(integerField(FolCount)); }
    void setFolCount(int value) { setField(FolCount, std::int64_t { value }); }

private:
    enum Property : std::size_t { FolName, FolImgName, FolOrder, FolCount };
    // Made only by create(), in one allocation with its shared count.
    struct MadeByCreate {
        explicit MadeByCreate() = default;
    };

public:
    explicit DBFolder(MadeByCreate) { }

private:
    static Field toField(std::optional<std::string> text) { return text ? Field(std::move(*text)) : Field(); }
};

} // namespace core::persistence
