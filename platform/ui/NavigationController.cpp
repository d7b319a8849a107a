// The stack, its transitions on the clock and the bar.
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"

namespace ui {

// Keeps a stack of view controllers and shows the top one below a bar with its title and a back
// button. A push or pop completes a running transition, changes the stack and the back pointers,
// then calls transition(). That tells the delegate, brings in the new view and either slides it or
// goes straight to finishTransition(), which takes out the old view and reports the appearance.
// Until the view is loaded, only the stack and the delegate take part; loadView() later builds the
// bar and the content area and inserts the top view.
std::shared_ptr<NavigationBar> NavigationBar::create(geometry::Rect frame) { return adopt(new NavigationBar(frame)); }

NavigationBar::NavigationBar(geometry::Rect frame)
    : View(frame)
{
    m_titleLabel = Label::create({});
    m_titleLabel->setFont(graphics::Font::boldSystemFontOfSize(20));
    m_titleLabel->setTextColor(graphics::Color::white());
    m_titleLabel->setShadowColor(graphics::Color::white(0, 0.5));
    m_titleLabel->setShadowOffset({ 0, -1 });
    m_titleLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_titleLabel->setBackgroundColor(std::nullopt);
    m_titleLabel->setOpaque(false);
    // The title is drawn at 20 points and shrinks towards 12 when it is too wide for its frame.
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setMinimumFontSize(12);
    addSubview(m_titleLabel);
    m_backButton = Button::create(ButtonType::Custom);
    m_backButton->titleLabel().setFont(graphics::Font::boldSystemFontOfSize(12));
    m_backButton->setTitleColor(graphics::Color::white(), ControlState::Normal);
    m_backButton->layer().setCornerRadius(5);
    m_backButton->layer().setBorderWidth(1);
    m_backButton->layer().setBorderColor(graphics::Color::white(0, 0.6));
    // Stays hidden until updateBar() finds a second controller on the stack.
    m_backButton->setHidden(true);
    addSubview(m_backButton);
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    // Comes after the button is made, because applyColors() colours it too.
    applyColors();
}

void NavigationBar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    applyColors();
}

void NavigationBar::setTintColor(std::optional<graphics::Color> color)
{
    m_tintColor = color;
    applyColors();
}

// An explicit tint wins over the bar style. The button takes 80 percent of each colour component
// and an alpha of at least 0.6, so a tint with alpha 0.3 still gives a button with 0.6.
void NavigationBar::applyColors()
{
    auto base = m_tintColor.value_or(
        m_barStyle == BarStyle::Black ? graphics::Color::white(0.05) : graphics::Color::rgb(0.43, 0.52, 0.63));
    setBackgroundColor(base);
    // The back button a shade darker than the bar, as the platform draws it.
    m_backButton->setBackgroundColor(
        graphics::Color::rgb(base.red() * 0.8, base.green() * 0.8, base.blue() * 0.8, std::max(base.alpha(), 0.6)));
}

void NavigationBar::layoutSubviews()
{
    auto b = bounds();
    double back = 0;
    if (!m_backButton->isHidden()) {
        auto title = m_backButton->currentTitle().value_or("");
        // Title width plus 20 points of padding, kept between 50 and a third of the bar. On a
        // 320-point bar a 40-point title gives a 60-point button, so back is 70 and the bar's
        // title gets 180 points from x = 70.
        double width = std::clamp(graphics::sizeWithFont(title, m_backButton->titleLabel().fontForDrawing()).width + 20, 50.0,
            b.width() / 3);
        m_backButton->setFrame({ 5, (b.height() - 30) / 2, width, 30 });
        back = width + 10;
    }
    // The same inset on both sides keeps the title centred on the bar, not in the space beside the
    // button.
    double inset = std::max(back, 10.0);
    m_titleLabel->setFrame({ inset, 0, std::max(0.0, b.width() - 2 * inset), b.height() });
}

// A null root gives an empty stack. A root held by another navigation controller is taken off that
// stack first, so it does not stay on two. No transition runs and no delegate is told.
std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root)
{
    std::shared_ptr<NavigationController> controller(new NavigationController());
    if (root) {
        if (auto* other = root->navigationController())
            other->removeFromStack(*root);
        controller->m_stack.push_back(root);
        controller->adopt(*root);
    }
    return controller;
}

NavigationController::~NavigationController()
{
    // Controllers can outlive this object and hold a plain pointer to it. Only pointers that still
    // lead here are cleared, since a controller may have moved to another stack.
    for (auto const& controller : m_stack)
        if (controller->m_navigationController == this)
            controller->m_navigationController = nullptr;
    if (m_transition && m_transition->from && m_transition->from->m_navigationController == this)
        m_transition->from->m_navigationController = nullptr;
}

void NavigationController::adopt(ViewController& controller) { controller.m_navigationController = this; }

void NavigationController::release(ViewController& controller)
{
    if (controller.m_navigationController == this)
        controller.m_navigationController = nullptr;
}

void NavigationController::loadView()
{
    auto root = View::create(Screen::main().bounds());
    root->setClipsToBounds(true);
    auto b = root->bounds();
    m_bar = NavigationBar::create({ 0, 0, b.width(), NavigationBar::kHeight });
    m_content = View::create({ 0, NavigationBar::kHeight, b.width(), std::max(0.0, b.height() - NavigationBar::kHeight) });
    m_content->setBackgroundColor(std::nullopt);
    m_content->setOpaque(false);
    m_content->setClipsToBounds(true);
    m_content->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(m_content);
    root->addSubview(m_bar);
    // The button belongs to this controller's bar, so a strong pointer in its action would keep
    // the controller alive in a cycle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    m_bar->backButton().addTarget(
        this, "popViewControllerAnimated",
        [weak](Control&, Event const*) {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->popViewControllerAnimated(true);
        },
        ControlEvent::TouchUpInside);
    setView(root);
    if (auto* top = topViewController()) {
        auto const& view = top->view();
        view->setFrame(contentFrame());
        view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        m_content->addSubview(view);
    }
    updateBar();
}

NavigationBar& NavigationController::navigationBar()
{
    // Asking for the view loads it if needed, and loading is what creates the bar.
    view();
    return *m_bar;
}

// In the content view's own coordinates; empty before the view is loaded.
geometry::Rect NavigationController::contentFrame() const { return m_content ? m_content->bounds() : geometry::Rect {}; }

// Which controller changed does not matter: the top one names the bar, and the one below it names
// the back button.
void NavigationController::titleDidChange(ViewController&) { updateBar(); }

void NavigationController::updateBar()
{
    if (!m_bar)
        return;
    auto* top = topViewController();
    m_bar->titleLabel().setText(top ? top->title() : std::string());
    bool back = m_stack.size() > 1;
    m_bar->backButton().setHidden(!back);
    if (back) {
        // With "Home" below the top controller the button reads "Home"; an empty title gives
        // "Back".
        auto const& below = m_stack[m_stack.size() - 2]->title();
        m_bar->backButton().setTitle(below.empty() ? std::string("Back") : below, ControlState::Normal);
    }
    // The button's width follows its title, so the bar must be laid out again.
    m_bar->setNeedsLayout();
}

// Takes a controller out of any position without animation, used when another stack claims it. An
// unknown controller is ignored.
void NavigationController::removeFromStack(ViewController& controller)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto const& entry) { return entry.get() == &controller; });
    if (it == m_stack.end())
        return;
    bool wasTop = it + 1 == m_stack.end();
    // Erasing the entry could drop the last reference while the controller is still used below.
    auto keep = *it;
    if (m_transition)
        finishTransition();
    m_stack.erase(it);
    release(controller);
    if (controller.isViewLoaded() && m_content && controller.view()->superview() == m_content.get())
        controller.view()->removeFromSuperview();
    // Removing the top uncovers the next controller, whose view must be put into the content area;
    // removing a lower one changes only the bar.
    if (wasTop && m_content) {
        if (auto* top = topViewController()) {
            auto const& view = top->view();
            view->setFrame(contentFrame());
            m_content->addSubview(view);
        }
    }
    updateBar();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    foundation::assertMainThread();
    if (!controller)
        return;
    // One controller cannot be on the stack twice, as its single view and back pointer could not
    // serve two entries.
    if (controller->navigationController() == this) {
        foundation::log("navigation controller: a controller already on the stack was pushed again; ignored");
        return;
    }
    if (auto* other = controller->navigationController())
        other->removeFromStack(*controller);
    if (m_transition)
        finishTransition();
    std::shared_ptr<ViewController> from = m_stack.empty() ? nullptr : m_stack.back();
    m_stack.push_back(controller);
    adopt(*controller);
    transition(from, true, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    foundation::assertMainThread();
    // The root is never popped: with fewer than two controllers nothing happens and null is
    // returned.
    if (m_stack.size() < 2)
        return nullptr;
    if (m_transition)
        finishTransition();
    auto popped = m_stack.back();
    m_stack.pop_back();
    release(*popped);
    transition(popped, false, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    foundation::assertMainThread();
    if (m_stack.size() < 2)
        return {};
    if (m_transition)
        finishTransition();
    // From a stack A, B, C, D this returns B, C, D in stack order. Only D slides out, since it was
    // the one showing.
    std::vector<std::shared_ptr<ViewController>> popped(m_stack.begin() + 1, m_stack.end());
    auto from = m_stack.back();
    m_stack.resize(1);
    for (auto const& controller : popped)
        release(*controller);
    transition(from, false, animated);
    return popped;
}

// Expects the stack already changed and not empty, and no transition running; its top is the
// controller to show. The other one may be null, as on the first push.
void NavigationController::transition(std::shared_ptr<ViewController> from, bool forward, bool animated)
{
    auto to = m_stack.back();
    bool loaded = isViewLoaded();
    if (m_delegate)
        m_delegate->navigationControllerWillShowViewController(*this, *to, animated);
    updateBar();
    if (!loaded) {
        // Nothing on screen yet: the views come in when the stack's view loads.
        if (m_delegate)
            m_delegate->navigationControllerDidShowViewController(*this, *to, false);
        return;
    }
    auto frame = contentFrame();
    auto const& incoming = to->view();
    incoming->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    to->viewWillAppear(animated);
    m_transition = Transition { from, to, animated, ++m_transitions };
    // The first push has nothing to slide away from, so it is shown at once.
    bool slide = animated && ViewAnimation::areAnimationsEnabled() && from;
    double w = frame.width();
    // At a width of 320 a push starts the new view at x = 320 and moves the old one to -320; a pop
    // mirrors both.
    incoming->setFrame(slide ? frame.offsetBy(forward ? w : -w, 0) : frame);
    m_content->addSubview(incoming);
    if (!slide) {
        finishTransition();
        return;
    }
    auto outgoing = from->isViewLoaded() ? from->view() : nullptr;
    // The number ties the completion to its own transition. If transition 3 is finished early by a
    // new push, its late completion finds number 4 and leaves it alone.
    unsigned id = m_transition->id;
    std::weak_ptr<ViewController> weak = weak_from_this();
    ViewAnimation::animateWithDuration(
        kTransitionDuration, 0, AnimationCurve::EaseInOut,
        [&] {
            incoming->setFrame(frame);
            if (outgoing)
                outgoing->setFrame(frame.offsetBy(forward ? -w : w, 0));
        },
        [weak, id](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weak.lock());
            if (self && self->m_transition && self->m_transition->id == id)
                self->finishTransition();
        });
}

// Needs a recorded transition. Ends it either from the animation's completion or early, when the
// stack must change again.
void NavigationController::finishTransition()
{
    auto t = std::move(*m_transition);
    // Cleared before the callbacks below, so a push or pop made from one of them does not finish
    // the same transition again.
    m_transition.reset();
    auto frame = contentFrame();
    if (t.from && t.from.get() != topViewController() && t.from->isViewLoaded()) {
        auto const& view = t.from->view();
        if (view->superview() == m_content.get())
            view->removeFromSuperview();
        // A slide leaves the old view a full width to the side; this puts its frame back.
        view->setFrame(frame);
        t.from->viewDidDisappear(t.animated);
    }
    if (t.to->isViewLoaded())
        t.to->view()->setFrame(frame);
    t.to->viewDidAppear(t.animated);
    if (m_delegate)
        m_delegate->navigationControllerDidShowViewController(*this, *t.to, t.animated);
}

} // namespace ui
