// The device tests and the capture-quality tables: pixel sizes by device family and quality
// setting, and frame rates per shooting mode.
#include "core/X.h"

namespace core {

using geometry::Size;

namespace {

bool startsWith(std::string const& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Photo sizes are portrait, short side first; the video sizes further down put the long side
// first.
struct PhotoSizes {
    Size original, high, medium, low;
};

// First matching row wins: the first phones by the whole model string, iPhones and iPods by
// key7, iPads by key5; the last row serves every other model.
PhotoSizes photoSizes(std::string const& model)
{
    // Both keys are needed because the comma moves with the family name: "iPhone4,1" has 9
    // characters and gives key7 "iPhone4", while "iPad2,1" has 7 and gives key5 "iPad2".
    auto key7 = X::qualityKey7(model);
    auto key5 = X::qualityKey5(model);
    // Compared whole because the seven-character key "iPhone1" would also take in a model such as
    // "iPhone10,1", which belongs to the last row.
    if (model == "iPhone1,1" || model == "iPhone1,2")
        return { { 1200, 1600 }, { 768, 1024 }, { 600, 800 }, { 304, 400 } };
    if (key7 == "iPhone2")
        return { { 1536, 2048 }, { 1200, 1600 }, { 768, 1024 }, { 480, 640 } };
    if (key7 == "iPhone3")
        return { { 1936, 2592 }, { 1200, 1600 }, { 768, 1024 }, { 480, 640 } };
    if (key7 == "iPhone4" || key7 == "iPhone5")
        return { { 2448, 3264 }, { 1536, 2048 }, { 768, 1024 }, { 480, 640 } };
    if (key7 == "iPod4")
        return { { 720, 960 }, { 600, 800 }, { 512, 682 }, { 480, 640 } };
    if (key7 == "iPod5")
        return { { 1936, 2592 }, { 1200, 1600 }, { 768, 1024 }, { 480, 640 } };
    if (key5 == "iPad2")
        return { { 720, 960 }, { 600, 800 }, { 512, 682 }, { 480, 640 } };
    if (key5 == "iPad3" || key5 == "iPad4")
        return { { 1936, 2592 }, { 1536, 2048 }, { 768, 1024 }, { 480, 640 } };
    return { { 1936, 2592 }, { 786, 1024 }, { 600, 800 }, { 480, 640 } };
}

} // namespace

// Eight or more characters keep seven, five to seven keep five, and fewer give "?", which matches
// no row. So "iPod4,1", with 7 characters, becomes "iPod4", the form the iPod rows compare with.
std::string X::qualityKey7(std::string const& model)
{
    if (model.size() >= 8)
        return model.substr(0, 7);
    if (model.size() < 5)
        return "?";
    return model.substr(0, 5);
}

std::string X::qualityKey5(std::string const& model) { return model.size() >= 5 ? model.substr(0, 5) : "?"; }

// Goes by the height alone, not by the model string; exactly 480 gives false.
bool X::isIphone5() const { return m_deviceH > 480; }

// iPod5 is left out on purpose of the list: it gives false here and is matched by is4sOrLater()
// instead, so it takes the phone branches below.
bool X::isIPod() const
{
    if (m_platform.size() < 7)
        return false;
    auto first5 = m_platform.substr(0, 5);
    return first5 == "iPod1" || first5 == "iPod2" || first5 == "iPod3" || first5 == "iPod4";
}

// Covers iPad4 too. isIPad() is also true for these models, so a caller that treats them
// differently must ask this first.
bool X::isIPad3() const
{
    if (m_platform.size() < 5)
        return false;
    auto first5 = m_platform.substr(0, 5);
    return first5 == "iPad3" || first5 == "iPad4";
}

bool X::isIPad() const { return m_platform.size() >= 4 && startsWith(m_platform, "iPad"); }

// Without AVFoundation the answer is false even on a retina device.
bool X::is3gsOrLater() const { return AVFoundationAvailable() && (m_platform == "iPhone2,1" || m_hasRetina); }

// No iPad is among these short names, which is why the video sizes ask isIPad3() as well.
bool X::is4sOrLater() const
{
    return AVFoundationAvailable()
        && (m_platformShort == "iPhone4" || m_platformShort == "iPhone5" || m_platformShort == "iPod5");
}

bool X::hdrPossible() const { return is3gsOrLater(); }
bool X::slowShutterPossible() const { return is3gsOrLater(); }

Size X::getOriginalQualitySize() const { return photoSizes(m_platform).original; }
Size X::getHighQualitySize() const { return photoSizes(m_platform).high; }
Size X::getMediumQualitySize() const { return photoSizes(m_platform).medium; }
Size X::getLowQualitySize() const { return photoSizes(m_platform).low; }

Size X::getOriginalQualityBurstSize() const { return getOriginalQualitySize(); }

// On "iPod4,1" this equals the original size, 720 x 960, and is larger than the 600 x 800 of its
// high still photo.
Size X::getHighQualityBurstSize() const { return isIPod() ? Size { 720, 960 } : getHighQualitySize(); }

Size X::getMediumQualityBurstSize() const
{
    if (isIPod())
        return { 720, 960 };
    // Must stay ahead of the retina test, or an iPad with m_hasRetina set would get 640 x 852.
    if (isIPad3())
        return { 768, 1024 };
    if (m_hasRetina)
        return { 640, 852 };
    return getMediumQualitySize();
}

Size X::getLowQualityBurstSize() const { return { 480, 640 }; }

Size X::getHighQualityVideoSize() const
{
    if (isIPad3() || is4sOrLater())
        return { 1920, 1080 };
    return m_hasRetina ? Size { 1280, 720 } : Size { 640, 480 };
}

Size X::getMediumQualityVideoSize() const
{
    if (isIPad3() || is4sOrLater())
        return { 1280, 720 };
    return m_hasRetina ? Size { 640, 480 } : Size { 480, 360 };
}

Size X::getLowQualityVideoSize() const
{
    if (isIPad3() || is4sOrLater())
        return { 640, 480 };
    return m_hasRetina ? Size { 480, 360 } : Size { 192, 144 };
}

// Without retina both slow-shutter levels move one step down the photo table: "iPhone2,1" gets
// 1200 x 1600 and 768 x 1024 instead of 1536 x 2048 and 1200 x 1600.
Size X::getHighQualitySlowShutterSize() const { return m_hasRetina ? getOriginalQualitySize() : getHighQualitySize(); }
Size X::getLowQualitySlowShutterSize() const { return m_hasRetina ? getHighQualitySize() : getMediumQualitySize(); }

Size X::getSlowShutterAuxSize() const
{
    if (isIPad3())
        return { 1536, 2048 };
    if (isIPad() || isIPod())
        return { 720, 960 };
    if (m_hasRetina && settingInt("qualitySlowShutter") == 0 && cameraPosition() == 1)
        return { 640, 864 };
    return { 480, 640 };
}

// Burst wins when both flags are set. iPad3 and iPad4 have no size of their own here, unlike in
// getSlowShutterAuxSize().
Size X::getNormalAuxSize(bool burst, bool slowShutter) const
{
    char const* key = burst ? "qualityBurst" : slowShutter ? "qualitySlowShutter" : "quality";
    if (isIPad() || isIPod())
        return { 720, 960 };
    if (m_hasRetina && settingInt(key) == 0 && cameraPosition() == 1)
        return { 640, 864 };
    return { 480, 640 };
}

// Burst is asked before slow shutter, and each mode reads its own setting. Every switch returns on
// all paths, so no mode runs on into the next; a value outside the cases gives the original size.
Size X::getCurrentQualitySize(bool burst, bool slowShutter) const
{
    if (burst) {
        switch (settingInt("qualityBurst")) {
        case 0:
            return getOriginalQualityBurstSize();
        case 1:
            return getHighQualityBurstSize();
        case 2:
            return getMediumQualityBurstSize();
        case 3:
            return getLowQualityBurstSize();
        default:
            return getOriginalQualitySize();
        }
    }
    if (slowShutter) {
        switch (settingInt("qualitySlowShutter")) {
        case 0:
            // Setting 0 means the original size only with retina; otherwise it is the table's high
            // size.
            return getHighQualitySlowShutterSize();
        case 1:
            return getLowQualitySlowShutterSize();
        default:
            return getOriginalQualitySize();
        }
    }
    switch (settingInt("quality")) {
    case 1:
        return getHighQualitySize();
    case 2:
        return getMediumQualitySize();
    case 3:
        return getLowQualitySize();
    // Setting 0 lands here together with values out of range.
    default:
        return getOriginalQualitySize();
    }
}

// 30 needs both retina and a setting other than 0; every other combination gives 15.
int X::getSlowShutterFPS() const { return m_hasRetina && settingInt("qualitySlowShutter") != 0 ? 30 : 15; }

int X::getBurstFPS() const
{
    if (isIPod() || isIPad())
        return 4;
    // Retina is enough by itself here, even where is3gsOrLater() fails for lack of AVFoundation.
    if (m_hasRetina || is3gsOrLater()) {
        int quality = settingInt("qualityBurst");
        return quality >= 0 && quality <= 3 ? 4 : 0;
    }
    return 0;
}

int X::getNormalFPS() const
{
    if (isIPod() || isIPad() || !is3gsOrLater())
        return 0;
    int quality = settingInt("quality");
    // Setting 3 gives 0 here, although getBurstFPS() accepts it.
    return quality >= 0 && quality <= 2 ? 4 : 0;
}

bool X::isRapidBurst() const
{
    int quality = settingInt("qualityBurst");
    // Asked before isIPad(), which would answer true for setting 0 as well.
    if (isIPad3())
        return quality >= 1 && quality <= 3;
    if (isIPod() || isIPad())
        return true;
    if (m_hasRetina)
        return quality == 2 || quality == 3;
    return is3gsOrLater() && quality == 3;
}

} // namespace core
