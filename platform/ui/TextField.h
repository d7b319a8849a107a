// Text fields: one line of text typed by a test or the driver, with a placeholder shown in grey
// while the text is empty. Drawn through a label of its own inside a rounded border.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class TextField : public View {
public:
    static std::shared_ptr<TextField> create(geometry::Rect frame = {});

    std::string const& text() const { return m_text; }
    void setText(std::string);
    // Typed text goes at the end, as the keyboard would put it.
    void insertText(std::string const& typed);
    std::string const& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string);
    void setFont(graphics::Font);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    Label& label() const { return *m_label; }
    void layoutSubviews() override;

protected:
    explicit TextField(geometry::Rect frame);

private:
    void showText();

    std::string m_text;
    std::string m_placeholder;
    bool m_enabled = true;
    std::shared_ptr<Label> m_label;
};

} // namespace ui
