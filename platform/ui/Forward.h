// Forward declarations of the ui types, for headers that need only a pointer or reference.
#pragma once

namespace ui {
class Accelerometer;
class AccelerometerDelegate;
class ActivityIndicatorView;
class Application;
class ApplicationDelegate;
class Button;
class Control;
class Device;
class DeviceOrientation;
class Event;
class ImageRef;
class ImageView;
class Label;
class Renderer;
class Screen;
class Segment;
class SegmentedControl;
class SelectionReporting;
class ShadowColorSettable;
class Slider;
class SystemVolume;
class TextColorSettable;
class TintColorSettable;
class Touch;
class View;
class ViewAnimation;
class ViewController;
class VolumeView;
class Window;
struct Acceleration;
struct DeviceProfile;
struct RenderOptions;
} // namespace ui
