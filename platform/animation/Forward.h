// Forward declarations of the animation types, for headers that only pass them along.
#pragma once

namespace animation {
class AnimationDelegate;
class BasicAnimation;
class Layer;
class Transaction;
} // namespace animation
