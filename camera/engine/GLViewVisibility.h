// X's showGLView and hideGLView: the GL view, when there is one, shown after its next drawn frame
// or hidden at once. Views change on main only: a call from another thread is passed to main.
#pragma once

namespace core {
class X;
}

namespace camera::engine {

void showGLView(core::X*);
void hideGLView(core::X*);

} // namespace camera::engine
