// Pasteboards: the general one and named ones, each holding items as bytes by type (the
// platform's "public.jpeg", an app's own "com.quillo.image_name"). A named pasteboard lives
// until it is removed; removing one that does not exist does nothing. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Pasteboard {
public:
    static Pasteboard& general();
    // The named pasteboard; made when `create` and it does not exist, else null.
    static Pasteboard* withName(std::string const& name, bool create);
    static void removePasteboardWithName(std::string const& name);
    static bool exists(std::string const& name);

    std::string const& name() const { return m_name; }
    void setData(std::string const& type, std::vector<std::uint8_t> bytes);
    std::optional<std::vector<std::uint8_t>> data(std::string const& type) const;
    std::vector<std::string> types() const;
    void clear() { m_items.clear(); }

    // Every named pasteboard gone and the general one emptied, for the next test.
    static void resetForTesting();

    explicit Pasteboard(std::string name)
        : m_name(std::move(name))
    {
    }

private:
    std::string m_name;
    std::map<std::string, std::vector<std::uint8_t>> m_items;
};

} // namespace ui
