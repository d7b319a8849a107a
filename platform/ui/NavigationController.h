// Navigation controllers: a stack of view controllers under a 44-point bar that shows the top
// one's title and, above the root, a back button titled with the one below (tapping it pops).
//
// A push or pop tells the delegate will-show and the incoming controller viewWillAppear first;
// animated, the views slide across for kTransitionDuration on the clock, and at the end the
// outgoing view leaves (viewDidDisappear), then viewDidAppear and the delegate's did-show. A new
// transition while one runs finishes the running one at once. A controller held by another
// stack is taken out of that stack before it is pushed; one already on this stack is refused.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/ui/ViewController.h"

namespace ui {

class Button;
class Label;
class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool /*animated*/) { }
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool /*animated*/) { }
};

enum class BarStyle { Default, Black };

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    static std::shared_ptr<NavigationBar> create(geometry::Rect frame = {});

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle);
    // Unset: the style's colour (blue-grey, or black).
    std::optional<graphics::Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<graphics::Color>);

    Label& titleLabel() const { return *m_titleLabel; }
    Button& backButton() const { return *m_backButton; }

    void layoutSubviews() override;

protected:
    explicit NavigationBar(geometry::Rect frame);

private:
    void applyColors();

    BarStyle m_barStyle = BarStyle::Default;
    std::optional<graphics::Color> m_tintColor;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Button> m_backButton;
};

class NavigationController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.3;

    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root);
    ~NavigationController() override;

    std::vector<std::shared_ptr<ViewController>> const& viewControllers() const { return m_stack; }
    ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    ViewController* visibleViewController() const { return topViewController(); }

    void pushViewController(std::shared_ptr<ViewController>, bool animated);
    // The popped controller; null at the root.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Every controller above the root, popped in one transition.
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    bool isTransitioning() const { return m_transition.has_value(); }

    // Not retained: the owner outlives the stack or clears it.
    NavigationControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(NavigationControllerDelegate* delegate) { m_delegate = delegate; }

    // Loads the view first.
    NavigationBar& navigationBar();

    void loadView() override;

    // From ViewController::setTitle.
    void titleDidChange(ViewController&);

protected:
    NavigationController() = default;

private:
    struct Transition {
        std::shared_ptr<ViewController> from, to;
        bool animated = false;
        unsigned id = 0;
    };
    void adopt(ViewController&);
    void release(ViewController&);
    void removeFromStack(ViewController&);
    void transition(std::shared_ptr<ViewController> from, bool forward, bool animated);
    void finishTransition();
    geometry::Rect contentFrame() const;
    void updateBar();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<View> m_content;
    NavigationControllerDelegate* m_delegate = nullptr;
    std::optional<Transition> m_transition;
    unsigned m_transitions = 0;
};

} // namespace ui
