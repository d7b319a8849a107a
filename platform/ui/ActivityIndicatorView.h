// The activity indicator: a spinning mark while animating, hidden when stopped (by default).
#pragma once

#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    // initWithActivityIndicatorStyle: the style's own size at (0, 0).
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorStyle = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool);

    static geometry::Size sizeForStyle(ActivityIndicatorStyle);

protected:
    explicit ActivityIndicatorView(ActivityIndicatorStyle);

private:
    ActivityIndicatorStyle m_style;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
};

} // namespace ui
