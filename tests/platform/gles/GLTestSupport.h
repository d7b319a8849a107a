// Shared by the GL tests: skip with the reason where no EGL display can be made, and a tiny
// program that fills with one colour.
#pragma once

#include <gtest/gtest.h>

#include "platform/gles/Context.h"

namespace testing_support::gles {

// Skips the calling test, printing why, where this machine has no EGL display.
#define QUILLO_SKIP_WITHOUT_EGL()                                                                                                \
    do {                                                                                                                         \
        if (auto available = ::gles::Context::displayAvailable(); !available.has_value())                                        \
            GTEST_SKIP() << "no EGL display: " << available.error().message;                                                     \
    } while (0)

inline constexpr char const* kQuadVertex
    = "attribute vec4 position;\n"
      "attribute vec2 inputTextureCoordinate;\n"
      "varying highp vec2 textureCoordinate;\n"
      "void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate; }\n";
inline constexpr char const* kTextureFragment = "varying highp vec2 textureCoordinate;\n"
                                                "precision mediump float;\n"
                                                "uniform sampler2D videoFrame;\n"
                                                "void main() { gl_FragColor = texture2D(videoFrame, textureCoordinate); }\n";

} // namespace testing_support::gles
