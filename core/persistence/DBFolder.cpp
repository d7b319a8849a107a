// The folder record's class description.
#include "core/persistence/DBFolder.h"

namespace core::persistence {

std::shared_ptr<DBFolder> DBFolder::create() { return std::make_shared<DBFolder>(MadeByCreate()); }

RecordClass const& DBFolder::classInfo()
{
    // The entries keep the order of the Property enum, whose values the getters and setters pass
    // as field indexes. It is static because the registry stores the object's address for lookup
    // by class name.
    static RecordClass const s_class("DBFolder",
        {
            { "folName", PropertyKind::Text },
            { "folImgName", PropertyKind::Text },
            { "folOrder", PropertyKind::Integer },
            { "folCount", PropertyKind::Integer },
        },
        [] { return std::static_pointer_cast<SQLitePersistentObject>(create()); });
    return s_class;
}

} // namespace core::persistence
