// The driver's script: one command a line, "#" starts a comment. The whole script is read and
// checked before anything runs; a fault is "script:LINE: message".
//
//   wait S                  let S seconds pass
//   tap X Y | tap NAME      a tap at a window point, or at a named view or a control sending that action
//   drag X1 Y1 X2 Y2 [S]    a drag over S seconds (0.3 when not given)
//   rotate N                the device's orientation (1 to 6)
//   location LAT LON        a location fix
//   background | foreground | memory-warning | quit
//   open-url URL            an incoming URL
//   screenshot FILE.png     the window as the renderer draws it
//   expect-visible NAME     a view (or "camera", "gallery") is on screen
//   expect-setting KEY VALUE
//   volume                  a press of the volume button
//   tilt X Y Z              the device held at that gravity (in g) from now on
//   sound-level L           a sound the microphone hears at that peak level (0 to 1)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace app {

struct ScriptCommand {
    enum class Kind {
        Wait,
        TapPoint,
        TapName,
        Drag,
        Rotate,
        Location,
        Volume,
        Tilt,
        SoundLevel,
        Background,
        Foreground,
        MemoryWarning,
        OpenURL,
        Screenshot,
        ExpectVisible,
        ExpectSetting,
        Quit,
    };
    Kind kind = Kind::Wait;
    int line = 0;
    std::vector<double> numbers;
    std::string text;
    std::string value;
};

// The commands of a script; the error's message is "script:LINE: ...".
foundation::Result<std::vector<ScriptCommand>> parseScript(std::string_view text);

} // namespace app
