// Forward declarations of the ui types, for headers that only pass them along.
#pragma once

namespace ui {
class ActivityIndicatorView;
class Application;
class ApplicationDelegate;
class Button;
class Control;
class DeviceOrientation;
class Event;
class ImageView;
class Label;
class SegmentedControl;
class Slider;
class Touch;
class View;
class ViewController;
class Window;
} // namespace ui
