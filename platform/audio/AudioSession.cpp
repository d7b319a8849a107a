// The one audio session of the process.
#include "platform/audio/AudioSession.h"

namespace audio {

AudioSession& AudioSession::shared()
{
    static AudioSession session;
    return session;
}

} // namespace audio
