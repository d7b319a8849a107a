// Web views for static HTML: loadHTMLString parses the fragment with libxml2's HTML parser (it
// recovers from broken markup and never fetches anything) into runs of text with their font,
// size, weight, slant and colour, which pango lays out across the view's width inside the body's
// 8-point margin. Understood: b, strong, i, em, big, small, font (size, color, face), h1 to h6,
// p, div, li, br, and the style attribute's font-family, font-size (px, pt, em, %), font-weight,
// font-style and color on any element; script, style and head contents are not shown. The text
// starts as 16-point Helvetica in black; whitespace collapses as a browser's does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace ui {

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidFinishLoad(WebView&) { }
};

struct WebTextRun {
    std::string text;
    std::string fontName; // the app's font name ("TrebuchetMS", "Helvetica", ...)
    bool bold = false;
    bool italic = false;
    double size = 16; // points
    graphics::Color color = graphics::Color::black();
};

class WebView : public View {
public:
    static constexpr double kBodyMargin = 8;

    static std::shared_ptr<WebView> create(geometry::Rect frame = {});

    // The base address is kept for the page (static pages here load nothing from it). The
    // delegate hears did-finish on the next turn.
    void loadHTMLString(std::string const& html, std::string baseURL);
    std::string const& baseURL() const { return m_baseURL; }
    bool isLoading() const { return m_loading; }

    // Not retained.
    WebViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(WebViewDelegate* delegate) { m_delegate = delegate; }

    std::vector<WebTextRun> const& runs() const { return m_runs; }
    // The runs' text joined: what the page shows, with its line breaks.
    std::string text() const;
    // The height the laid-out text takes, margins included.
    double contentHeight() const;

    bool hasCustomDrawing() const override { return !m_runs.empty(); }
    void drawRect(graphics::GraphicsContext&, geometry::Rect) override;

protected:
    explicit WebView(geometry::Rect frame);

private:
    std::string m_baseURL;
    std::vector<WebTextRun> m_runs;
    WebViewDelegate* m_delegate = nullptr;
    bool m_loading = false;
};

// The runs of an HTML fragment, as loadHTMLString makes them.
std::vector<WebTextRun> parseHTMLText(std::string const& html);

} // namespace ui
