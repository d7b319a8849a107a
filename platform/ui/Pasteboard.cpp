// The pasteboards of the process.
#include "platform/ui/Pasteboard.h"

#include "platform/foundation/RunLoop.h"

namespace ui {

namespace {

// Keeps the process's named pasteboards in one map that owns them, built on first use, while the
// general one is a separate static outside that map. Lookup, creation, removal and the existence
// check go through the map, so a pointer from withName stays good until its board is removed or
// the map is cleared.
std::map<std::string, std::unique_ptr<Pasteboard>>& named()
{
    static std::map<std::string, std::unique_ptr<Pasteboard>> s_named;
    return s_named;
}

} // namespace

Pasteboard& Pasteboard::general()
{
    static Pasteboard s_general("com.apple.UIKit.pboard.general");
    return s_general;
}

Pasteboard* Pasteboard::withName(std::string const& name, bool create)
{
    foundation::assertMainThread();
    auto& boards = named();
    auto found = boards.find(name);
    if (found != boards.end())
        return found->second.get();
    // An empty name never makes a board, so it gives null even with create set.
    if (!create || name.empty())
        return nullptr;
    return boards.emplace(name, std::make_unique<Pasteboard>(name)).first->second.get();
}

void Pasteboard::removePasteboardWithName(std::string const& name)
{
    foundation::assertMainThread();
    named().erase(name);
}

bool Pasteboard::exists(std::string const& name) { return named().contains(name); }

void Pasteboard::setData(std::string const& type, std::vector<std::uint8_t> bytes) { m_items[type] = std::move(bytes); }

std::optional<std::vector<std::uint8_t>> Pasteboard::data(std::string const& type) const
{
    auto found = m_items.find(type);
    if (found == m_items.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> Pasteboard::types() const
{
    std::vector<std::string> result;
    // The map is ordered, so the types come out sorted, not in the order they were set.
    for (auto const& [type, bytes] : m_items)
        result.push_back(type);
    return result;
}

void Pasteboard::resetForTesting()
{
    named().clear();
    general().clear();
}

} // namespace ui
